/*
 * Drives the modem from two inputs, characters and timer calls, and sends its answers through the
 * link. A character is handled according to the current state; delayed work waits in time slots,
 * of which the link is asked only for the earliest. Output passes through send(), which records
 * each byte before transmitting it, and note() both records a milestone and tells the link.
 */
#include "modem/sim_modem.h"

#include "modem/expected_images.h"
#include "modem/line_faults.h"

namespace modem {

SimModem::SimModem(ModemLink& link, const ModemOptions& options)
    : link_(link), options_(options), matcher_(options.wake_sequence), echo_(options.echo) {
    for (const Fault& f : options.faults) {
        LineFault line_fault;
        if (line_fault_of(f, line_fault)) continue; // the line's doing
        const uint8_t phase = static_cast<uint8_t>(fault_arg(f, "phase"));
        uint32_t at = fault_arg(f, "at");
        // An early status is given in bits before the end of the payload, so its character
        // position is worked out here from the image size.
        if (f.kind == FaultKind::early_status) at = early_status_at(phase, fault_arg(f, "bits"));
        faults_.push_back({f.kind, f.args[0], at, phase, fault_arg(f, "bits")});
    }
    // Must come before the first arm(), since reschedule() takes the minimum over all the slots.
    for (uint64_t& slot : slots_) slot = never;
    enter_wake_wait();
}

// Builds a fresh modem, then puts the earlier record back so that its counts go on. Until power_on
// fires the state is resetting, and characters that arrive are counted as lost.
SimModem::SimModem(ModemLink& link, const ModemOptions& options, const ModemRecord& before,
                   uint64_t deaf_until_ns)
    : SimModem(link, options) {
    record_ = before;
    ++record_.restarts;
    state_ = State::resetting;
    note(Milestone::restarted, link_.now_ns());
    arm_action(Action::power_on, deaf_until_ns);
}

void SimModem::on_char_by_state(uint8_t byte, uint32_t bit_rate, uint64_t end_ns) {
    switch (state_) {
    case State::payload:
        payload_char(as_received(byte, bit_rate), end_ns);
        break;
    case State::wake_wait:
    case State::probe_wait:
    case State::probe_answering:
    case State::phase_command:
        handshake_char(byte, bit_rate, end_ns);
        break;
    case State::config:
        config_char(as_received(byte, bit_rate), end_ns);
        break;
    case State::resetting:
        ++record_.chars_lost_in_reset;
        break;
    case State::payload_done:
    case State::aborted:
        ++payload_->chars_after_end;
        break;
    case State::erasing:
    case State::dead:
        ++record_.chars_ignored;
        break;
    }
}

void SimModem::on_timer(uint64_t now_ns) {
    requested_ = never; // the link has used up our request
    while (true) {
        int due = -1;
        // Picks the earliest due slot; of two at the same time the lower index goes first. The
        // search starts over after each one, because firing it may arm another that is already
        // due.
        for (int s = 0; s < slot_count; ++s)
            if (slots_[s] <= now_ns && (due < 0 || slots_[s] < slots_[due])) due = s;
        if (due < 0) break;
        // Emptied before fire(), so that the handler can arm the same slot again.
        slots_[due] = never;
        fire(static_cast<Slot>(due), now_ns);
    }
    reschedule();
}

void SimModem::arm(Slot slot, uint64_t t) {
    slots_[slot] = t;
    reschedule();
}

// There is one action slot, so a new action replaces one still waiting.
void SimModem::arm_action(Action action, uint64_t t) {
    action_ = action;
    arm(slot_action, t);
}

// Only an earlier deadline needs a new request: a later one is picked up when the earlier
// request fires.
void SimModem::reschedule() {
    uint64_t earliest = never;
    for (uint64_t t : slots_)
        if (t < earliest) earliest = t;
    if (earliest < requested_) {
        requested_ = earliest;
        link_.wake_at(earliest);
    }
}

void SimModem::fire(Slot slot, uint64_t now) {
    switch (slot) {
    case slot_action: {
        const Action action = action_;
        // Cleared before do_action(), which may set the next action; clearing afterwards would
        // wipe it out.
        action_ = Action::none;
        do_action(action, now);
        break;
    }
    case slot_status:
        send_status(status_byte_);
        break;
    case slot_xoff:
        fire_xoff(now);
        break;
    case slot_xon:
        fire_xon(now);
        break;
    case slot_gap:
        fire_gap(now);
        break;
    case slot_reply:
        fire_reply(now);
        break;
    case slot_count:
        break;
    }
}

void SimModem::send(uint8_t byte, uint32_t bit_rate) {
    const uint64_t now = link_.now_ns();
    const uint64_t idle = link_.transmit_idle_at();
    // A byte sent while the line is busy begins when the line falls idle. It lasts ten bit times:
    // 173611 ns at 57600.
    const uint64_t start = idle > now ? idle : now;
    if (record_.sent.size() < ModemRecord::sent_kept)
        record_.sent.push_back({start, start + 10'000'000'000ULL / bit_rate, byte, bit_rate});
    record_.sent_total++;
    link_.transmit(byte, bit_rate);
}

void SimModem::send_status(uint8_t byte) {
    record_.statuses.push_back(byte);
    send(byte, run_rate_);
}

void SimModem::note(Milestone milestone, uint64_t t) {
    record_.milestones.push_back({milestone, phase_, t});
    link_.milestone(record_.milestones.back());
}

// A fault with phase 0 fits every phase. The first match in the order given wins; null means there
// is none.
const SimModem::ModemFault* SimModem::fault_now(FaultKind kind) const {
    for (const ModemFault& f : faults_)
        if (f.kind == kind && (f.phase == 0 || f.phase == phase_)) return &f;
    return nullptr;
}

// A character at another rate is sampled at the wrong bit centres: misread, never the byte
// that was sent.
uint8_t SimModem::as_received(uint8_t byte, uint32_t bit_rate) {
    // Any nonzero mask makes the result differ from the byte sent: 0x41 becomes 0xE4.
    constexpr uint8_t misread_mask = 0xA5;
    if (bit_rate == run_rate_) return byte;
    ++record_.chars_garbled;
    return static_cast<uint8_t>(byte ^ misread_mask);
}

// The probe is awaited at 19200 whatever the run rate; 57600 stands in until a run rate is set.
uint32_t SimModem::listening_rate() const {
    if (state_ == State::probe_wait) return 19200;
    return run_rate_ != 0 ? run_rate_ : 57600;
}

// The payload character after which an early status is timed: the status begins `bits` bit
// times before the last one ends, and the characters from there to the last come back to back.
uint32_t SimModem::early_status_at(uint8_t phase, uint32_t bits) {
    const uint32_t length = phase == 1 ? expected_loader_size : expected_code_size;
    // Whole characters covered by the bits, plus one: 25 bits give 3, so a payload of 1000
    // characters yields 997. A payload too short for that yields 1.
    const uint32_t characters = bits / 10 + 1;
    return length > characters ? length - characters : 1;
}

// Needs run_rate_ to be set, as zero would divide by zero. Rounds down: 17361 ns at 57600.
uint64_t SimModem::bit_ns() const {
    return 1'000'000'000ULL / run_rate_;
}

// Five of a character's ten bit times, 86805 ns at 57600; it needs run_rate_ set too.
uint64_t SimModem::half_char_ns() const {
    return 5'000'000'000ULL / run_rate_;
}

} // namespace modem
