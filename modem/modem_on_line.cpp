/*
 * Stands between the modem and the real line, so that characters of both directions can meet the
 * line faults on their way. A delayed character opens a queue for its direction, and whatever
 * follows waits behind it until one release time. The line keeps a single wake request, so the
 * modem's deadline, both release times and the next timed fault are folded into the earliest, and
 * on_timer works out which of them have come.
 */
#include "modem/modem_on_line.h"

#include <algorithm>

#include "modem/modem_time.h"

namespace modem {
namespace {

std::vector<LineFault> line_faults_in(const ModemOptions& options) {
    std::vector<LineFault> out;
    for (const Fault& fault : options.faults) {
        LineFault line_fault;
        if (line_fault_of(fault, line_fault)) out.push_back(line_fault);
    }
    return out;
}

// Ten bit times in nanoseconds, rounded down: 9600 bit/s gives 1,041,666. The rate must not be 0.
uint64_t frame_ns(uint32_t bit_rate) {
    return 10'000'000'000ULL / bit_rate;
}

} // namespace

ModemOnLine::ModemOnLine(ModemLink& line, const ModemOptions& options)
    : line_(line), options_(options), faults_(line_faults_in(options), line.now_ns()) {
    // Built after the other members, since the modem gets this object as its link and calls on it
    // reach faults_.
    modem_.emplace(static_cast<ModemLink&>(*this), options_);
    ask_line_for_time(); // a fault at a moment of the first phase
}

void ModemOnLine::on_char_faulted(uint8_t byte, uint32_t bit_rate, uint64_t end_ns) {
    const LineOutcome c = faults_.pass(LineDirection::to_modem, byte, bit_rate, end_ns);
    // Its faults have struck by now, in order of arrival; a delay of its own adds nothing, as the
    // queue is released as a whole.
    if (!held_to_modem_.chars.empty()) { // behind a delayed character
        held_to_modem_.chars.push_back(c);
        return;
    }
    if (c.delay_ms != 0) {
        held_to_modem_.chars.push_back(c);
        held_to_modem_.release_ns = end_ns + ms(c.delay_ms);
        ask_line_for_time();
        return;
    }
    to_modem(c, end_ns);
}

void ModemOnLine::to_modem(const LineOutcome& c, uint64_t end_ns) {
    if (c.restart) restart_modem(c.deaf_ms);
    for (uint8_t i = 0; i < c.copies; ++i) modem_->on_char(c.byte, c.bit_rate, end_ns);
}

// Its power fails for a moment: nothing it was doing survives, its pending timers included.
void ModemOnLine::restart_modem(uint32_t deaf_ms) {
    // Copied first, because emplace destroys the modem it comes from. The old wake time is cleared
    // before the new modem exists, so a request made while it is built is kept.
    const ModemRecord before = modem_->record();
    modem_wake_ns_ = never;
    modem_.emplace(static_cast<ModemLink&>(*this), options_, before, line_.now_ns() + ms(deaf_ms));
}

void ModemOnLine::transmit(uint8_t byte, uint32_t bit_rate) {
    const uint64_t end = transmit_idle_at() + frame_ns(bit_rate);
    const LineOutcome c = faults_.pass(LineDirection::to_pc, byte, bit_rate, end);
    if (!held_to_pc_.chars.empty()) {
        held_to_pc_.chars.push_back(c);
        return;
    }
    if (c.delay_ms != 0) {
        held_to_pc_.chars.push_back(c);
        held_to_pc_.release_ns = line_.transmit_idle_at() + ms(c.delay_ms);
        ask_line_for_time();
        return;
    }
    to_pc(c);
}

void ModemOnLine::to_pc(const LineOutcome& c) {
    for (uint32_t i = 0; i < c.noise; ++i) line_.transmit(line_noise_byte(i), c.bit_rate);
    for (uint32_t i = 0; i < c.storm; ++i) line_.transmit(xoff_storm_byte(i, c.storm), c.bit_rate);
    for (uint8_t i = 0; i < c.copies; ++i) line_.transmit(c.byte, c.bit_rate);
}

// While characters are held, the modem's own line is busy until they have gone.
uint64_t ModemOnLine::transmit_idle_at() const {
    if (held_to_pc_.chars.empty()) return line_.transmit_idle_at();
    uint64_t t = std::max(held_to_pc_.release_ns, line_.transmit_idle_at());
    for (const LineOutcome& c : held_to_pc_.chars)
        t += (c.noise + c.storm + c.copies) * frame_ns(c.bit_rate);
    return t;
}

// A phase's start may bring a fault due at a moment of its own.
void ModemOnLine::milestone(const MilestoneEvent& event) {
    faults_.milestone(event);
    ask_line_for_time();
}

void ModemOnLine::wake_at(uint64_t t_ns) {
    modem_wake_ns_ = t_ns;
    ask_line_for_time();
}

void ModemOnLine::ask_line_for_time() {
    const uint64_t t = std::min({modem_wake_ns_, held_to_pc_.release_ns, held_to_modem_.release_ns,
                                 faults_.next_moment_ns()});
    if (t != never) line_.wake_at(t);
}

void ModemOnLine::on_timer(uint64_t now_ns) {
    // Each deadline is tested against now_ns, so a wake left over from an earlier request only
    // asks the line again.
    if (held_to_pc_.release_ns <= now_ns) {
        held_to_pc_.release_ns = never;
        while (!held_to_pc_.chars.empty()) {
            to_pc(held_to_pc_.chars.front());
            held_to_pc_.chars.pop_front();
        }
    }
    if (held_to_modem_.release_ns <= now_ns) {
        held_to_modem_.release_ns = never;
        std::deque<LineOutcome> chars;
        chars.swap(held_to_modem_.chars); // the modem may hear more while it takes these
        for (const LineOutcome& c : chars) to_modem(c, now_ns);
    }
    LineFault due;
    while (faults_.take_due(now_ns, due)) {
        if (due.action == LineAction::restart) {
            restart_modem(due.value);
            continue;
        }
        // Sent straight to the line, so its bytes are not counted as the modem's characters.
        to_pc({0, modem_->sending_rate(), 0, 0, 0,
               due.value}); // a storm: its characters and nothing else
    }
    // Cleared before the call, since the modem may set its next deadline from inside it.
    if (modem_wake_ns_ <= now_ns) {
        modem_wake_ns_ = never;
        modem_->on_timer(now_ns);
    }
    ask_line_for_time();
}

} // namespace modem
