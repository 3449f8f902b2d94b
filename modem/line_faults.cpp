/*
 * Turns fault options into line faults through a table, then strikes them on the characters of
 * both directions. A fault waits until a milestone or the start of the line anchors it by noting
 * its direction's character count and the time; from then on passing characters are tested against
 * it, and the outcome collects what the struck faults do. Storms and restarts set to a time skip
 * the character path and are polled through next_moment_ns and take_due. The counts and silent
 * flags belong to a direction and outlast phases, so a moment is measured from its fault's anchor.
 */
#include "modem/line_faults.h"

#include "modem/modem_time.h"

#include <algorithm>

namespace modem {
namespace {

constexpr uint8_t payload_garble_mask = 0xA5; // never the byte that was sent
constexpr uint8_t noise[] = {0x0D, 0x0A, 0x41, 0x54, 0x00, 0xFF, 0x7E, 0x20};
constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;
// The largest value, so std::min passes over it whenever a real deadline exists.
constexpr uint64_t never = ~uint64_t{0};
constexpr int fixed = -1; // the argument is not written: `fixed_value` is used

// How a fault option reads as a line fault: which argument is the moment, the phase, the value.
struct LineForm {
    FaultKind kind;
    LineDirection direction;
    LineAction action;
    LineAnchor anchor;
    int moment_arg;
    int phase_arg;
    int value_arg;
    uint32_t fixed_value; // the moment or the value when its argument is `fixed`
};

constexpr LineDirection to_modem = LineDirection::to_modem;
constexpr LineDirection to_pc = LineDirection::to_pc;
constexpr LineAnchor phase_start = LineAnchor::phase_start;

// The three numbers after the anchor index Fault::args as moment, phase and value. Options differ
// in order: rx_rate:9600:5:2 has its value first, so its row 1, 2, 0 reads moment 5, phase 2, rate
// 9600.
const LineForm forms[] = {
    {FaultKind::rx_garble, to_modem, LineAction::garble, phase_start, 0, 1, 2, 0},
    {FaultKind::rx_drop, to_modem, LineAction::drop, phase_start, 0, 1, fixed, 0},
    {FaultKind::rx_dup, to_modem, LineAction::duplicate, phase_start, 0, 1, fixed, 0},
    {FaultKind::rx_rate, to_modem, LineAction::wrong_rate, phase_start, 1, 2, 0, 0},
    {FaultKind::rx_delay, to_modem, LineAction::delay, phase_start, 1, 2, 0, 0},
    {FaultKind::tx_garble, to_pc, LineAction::garble, phase_start, 0, 1, 2, 0},
    {FaultKind::tx_drop, to_pc, LineAction::drop, phase_start, 0, 1, fixed, 0},
    {FaultKind::tx_dup, to_pc, LineAction::duplicate, phase_start, 0, 1, fixed, 0},
    {FaultKind::tx_rate, to_pc, LineAction::wrong_rate, phase_start, 1, 2, 0, 0},
    {FaultKind::tx_delay, to_pc, LineAction::delay, phase_start, 1, 2, 0, 0},
    {FaultKind::xoff_storm, to_pc, LineAction::xoff_storm, phase_start, 1, 2, 0, 0},
    {FaultKind::rx_silence, to_modem, LineAction::silence, phase_start, 0, 1, fixed, 0},
    {FaultKind::tx_silence, to_pc, LineAction::silence, phase_start, 0, 1, fixed, 0},
    {FaultKind::modem_restart, to_modem, LineAction::restart, phase_start, 0, 1, 2, 0},
    {FaultKind::payload_garble, to_modem, LineAction::garble, LineAnchor::payload_start, 0, 1,
     fixed, payload_garble_mask},
    {FaultKind::payload_drop, to_modem, LineAction::drop, LineAnchor::payload_start, 0, 1, fixed,
     0},
    // before the first character of the phase, which is the wake reply
    {FaultKind::wake_noise, to_pc, LineAction::noise, phase_start, fixed, 1, 0, 1},
};

// A storm or a restart at a moment in ms comes at that moment, with or without a character.
bool at_moment(const LineFault& f) {
    return f.moment_in_ms &&
           (f.action == LineAction::xoff_storm || f.action == LineAction::restart);
}

} // namespace

bool line_fault_of(const Fault& fault, LineFault& out) {
    for (const LineForm& form : forms) {
        if (form.kind != fault.kind) continue;
        out.direction = form.direction;
        out.action = form.action;
        out.anchor = form.anchor;
        out.phase = static_cast<uint8_t>(fault.args[form.phase_arg]);
        // A fixed moment is a character count, so it stays one even if the fault carries the ms
        // flag.
        out.moment_in_ms = form.moment_arg != fixed && fault.moment_in_ms;
        out.moment = form.moment_arg == fixed ? form.fixed_value : fault.args[form.moment_arg];
        out.value = form.value_arg == fixed ? form.fixed_value : fault.args[form.value_arg];
        return true;
    }
    return false;
}

uint8_t line_noise_byte(uint32_t n) {
    return noise[n % sizeof noise];
}

// The second part is counted back from the end so that XON lands last for odd and even counts
// alike: a storm of 5 gives XOFF XOFF XON XOFF XON. n must be below count.
uint8_t xoff_storm_byte(uint32_t n, uint32_t count) {
    if (n < count / 2) return xoff;
    return (count - 1 - n) % 2 == 0 ? xon : xoff;
}

LineFaults::LineFaults(const std::vector<LineFault>& faults, uint64_t start_ns) {
    for (const LineFault& f : faults) {
        Armed a;
        a.fault = f;
        faults_.push_back(a);
    }
    // Anchors phase 1 at once; faults of later phases and those counted from a payload stay
    // unarmed until their milestone.
    anchor(LineAnchor::phase_start, 1, start_ns);
}

void LineFaults::milestone(const MilestoneEvent& event) {
    switch (event.milestone) {
    case Milestone::loader_running:
    case Milestone::config_mode:
    case Milestone::restarted:
        anchor(LineAnchor::phase_start, event.phase, event.time_ns);
        return;
    case Milestone::payload_started:
        anchor(LineAnchor::payload_start, event.phase, event.time_ns);
        return;
    default:
        return;
    }
}

// A phase's start ends every fault of the phase before; a payload's start begins the count
// of that payload's faults.
void LineFaults::anchor(LineAnchor anchor, uint8_t phase, uint64_t t_ns) {
    for (Armed& a : faults_) {
        if (anchor == LineAnchor::phase_start && a.fault.phase != phase) a.live = false;
        // A phase that starts again anchors its faults afresh and their counts begin anew, but a
        // fault that has struck stays done.
        if (a.fault.anchor != anchor || a.fault.phase != phase || a.done) continue;
        a.live = true;
        a.base_count = count_[static_cast<int>(a.fault.direction)];
        a.anchor_ns = t_ns;
    }
}

// Marks the fault done when it strikes, so ask once per character. The count already includes the
// present character: anchored after 40 characters, moment 3 strikes on the 43rd. In ms, the first
// character whose stop bit ends at or after the moment is hit.
bool LineFaults::strikes(Armed& a, LineDirection direction, uint64_t count, uint64_t end_ns) const {
    if (!a.live || a.done || a.fault.direction != direction || at_moment(a.fault)) return false;
    const bool due = a.fault.moment_in_ms ? end_ns >= a.anchor_ns + ms(a.fault.moment)
                                          : count - a.base_count == a.fault.moment;
    if (due) a.done = true;
    return due;
}

LineOutcome LineFaults::pass_armed(LineDirection direction, uint8_t byte, uint32_t bit_rate,
                                   uint64_t end_ns) {
    LineOutcome out{byte, bit_rate, 1, 0, 0};
    const int d = static_cast<int>(direction);
    // Lost characters count too, so later moments keep their place in what was sent.
    const uint64_t count = ++count_[d];
    if (silent_[d]) {
        out.copies = 0;
        return out;
    }
    // Struck faults combine: noise, delays and storms add up, garble masks XOR together, and the
    // last wrong rate in the list holds.
    for (Armed& a : faults_) {
        if (!strikes(a, direction, count, end_ns)) continue;
        switch (a.fault.action) {
        case LineAction::drop:
            out.copies = 0;
            break;
        case LineAction::garble:
            out.byte ^= static_cast<uint8_t>(a.fault.value);
            break;
        case LineAction::duplicate:
            // A drop wins over a duplicate whichever is listed first.
            if (out.copies != 0) out.copies = 2;
            break;
        case LineAction::noise:
            out.noise += a.fault.value;
            break;
        case LineAction::wrong_rate:
            out.bit_rate = a.fault.value;
            break;
        case LineAction::delay:
            out.delay_ms += a.fault.value;
            break;
        case LineAction::xoff_storm:
            out.storm += a.fault.value;
            break;
        case LineAction::silence:
            silent_[d] = true;
            break;
        case LineAction::restart:
            out.restart = true;
            out.deaf_ms = a.fault.value;
            break;
        }
    }
    // Reached only by the character on which silence strikes, since later ones return above.
    if (silent_[d]) { // nothing of it reaches the far end, not even what came before it
        out.copies = 0;
        out.noise = 0;
        out.storm = 0;
        out.delay_ms = 0;
        out.restart = false;
    }
    return out;
}

// When an armed fault that strikes at a moment is due, or never.
uint64_t LineFaults::moment_due_ns(const Armed& a) {
    if (!a.live || a.done || !at_moment(a.fault)) return never;
    return a.anchor_ns + ms(a.fault.moment);
}

uint64_t LineFaults::next_moment_ns() const {
    uint64_t next = never;
    for (const Armed& a : faults_) next = std::min(next, moment_due_ns(a));
    return next;
}

// Hands out one fault per call, in list order rather than by due time, so the caller repeats until
// false. Marking it done is what lets that loop end.
bool LineFaults::take_due(uint64_t now_ns, LineFault& out) {
    for (Armed& a : faults_) {
        uint64_t due = moment_due_ns(a);
        if (due == never || due > now_ns) continue;
        a.done = true;
        out = a.fault;
        return true;
    }
    return false;
}

} // namespace modem
