// The handshake as the resident firmware and the loader answer it: wake sequence, probe,
// identification, phase command, erase.
#include "modem/modem_time.h"
#include "modem/sim_modem.h"

namespace modem {
namespace {

constexpr uint8_t probe_byte = 0x51;
constexpr uint32_t probe_rate = 19200;
constexpr uint32_t probe_answer_rate = 9600;
constexpr uint8_t refusal_byte = 0x00;
constexpr uint8_t status_erasing = 21;
constexpr uint8_t status_erased = 22;

} // namespace

// The common way back after a refusal, a bad command or a failed step. phase_ and run_rate_ stay
// as they are, so the PC repeats the handshake with the same stage, loader or resident firmware.
void SimModem::enter_wake_wait() {
    state_ = State::wake_wait;
    matcher_.reset();
    command_count_ = 0;
}

void SimModem::handshake_char(uint8_t byte, uint32_t bit_rate, uint64_t end_ns) {
    switch (state_) {
    case State::wake_wait:
        if (!matcher_.feed(byte, bit_rate)) return;
        run_rate_ = matcher_.rate();
        record_.run_rate = run_rate_;
        note(Milestone::wake_heard, end_ns);
        // The state is still wake_wait and the matcher has cleared itself on the match, so a
        // repeated wake sequence is heard again, and again left unanswered.
        if (fault_now(FaultKind::no_wake_reply)) return;
        state_ = State::probe_wait;
        arm_action(Action::wake_reply, end_ns + ms(options_.wake_reply_ms));
        return;
    case State::probe_wait:
        // Both the rate and the byte must fit. A character that fails is not handed to the
        // matcher, so a new wake sequence is counted from the character after it.
        if (bit_rate == probe_rate && byte == probe_byte) {
            if (fault_now(FaultKind::no_probe_answer)) {
                enter_wake_wait();
                return;
            }
            state_ = State::probe_answering;
            arm_action(Action::probe_answer, end_ns + ms(options_.probe_answer_ms));
            return;
        }
        if (bit_rate != probe_rate) ++record_.chars_garbled;
        enter_wake_wait(); // not a probe: start over
        return;
    case State::phase_command:
        phase_command_char(as_received(byte, bit_rate), end_ns);
        return;
    default:
        ++record_.chars_ignored;
        return;
    }
}

void SimModem::phase_command_char(uint8_t byte, uint64_t end_ns) {
    // Zero refuses only as the first byte. Later it is an ordinary half of the guard: 02 00 12 is
    // a command with guard 0x1200.
    if (command_count_ == 0 && byte == refusal_byte) {
        note(Milestone::refused, end_ns);
        enter_wake_wait();
        return;
    }
    command_[command_count_++] = byte;
    if (command_count_ < 3) return;
    const uint8_t expected_code = phase_ == 1 ? 2 : 4;
    const uint16_t expected_guard = phase_ == 1 ? options_.loader_guard : options_.code_guard;
    // The guard comes low byte first: 02 34 12 gives code 2 and guard 0x1234. Code and guard must
    // both match, and the attempt is recorded either way.
    const uint16_t guard = static_cast<uint16_t>(command_[1] | command_[2] << 8);
    const bool accepted = command_[0] == expected_code && guard == expected_guard;
    record_.phase_commands.push_back({command_[0], guard, accepted});
    if (!accepted) {
        note(Milestone::bad_phase_command, end_ns);
        enter_wake_wait();
        return;
    }
    note(Milestone::phase_accepted, end_ns);
    // Set even when the no_erase fault keeps the timer unarmed: the modem then stays in this state
    // and sends no erase status.
    state_ = State::erasing;
    if (!fault_now(FaultKind::no_erase))
        arm_action(Action::erase_start, end_ns + ms(options_.erase_start_ms));
}

void SimModem::send_ident() {
    uint8_t ident[4] = {options_.country, options_.platform, options_.reserved, options_.spare};
    const FaultKind replacing[3] = {FaultKind::wrong_country, FaultKind::wrong_platform,
                                    FaultKind::reserved_byte};
    for (int i = 0; i < 3; ++i)
        if (const ModemFault* f = fault_now(replacing[i]))
            ident[i] = static_cast<uint8_t>(f->value);
    const ModemFault* short_ident = fault_now(FaultKind::short_ident);
    // The fault's value is the number of bytes to send, counted from the front, and must not
    // exceed the 4 that ident holds.
    const uint32_t count = short_ident ? short_ident->value : 4;
    for (uint32_t i = 0; i < count; ++i) send(ident[i], run_rate_);
}

// Runs the step whose timer has expired, and often arms the next: probe_answer leads to ident,
// erase_start to erase_done, verdict to reset_done. Between these chains the modem waits for the
// PC: for the probe after wake_reply, for a phase command after ident, for the payload after
// erase_done. A fault that leaves out a step also leaves out whatever that step would have armed.
void SimModem::do_action(Action action, uint64_t now) {
    switch (action) {
    case Action::none:
        return;
    case Action::wake_reply:
        send(options_.wake_reply, run_rate_);
        note(Milestone::wake_answered, now);
        if (fault_now(FaultKind::silent_after_wake)) state_ = State::dead;
        return;
    case Action::probe_answer: {
        const ModemFault* other_answer = fault_now(FaultKind::probe_answer);
        const ModemFault* other_rate = fault_now(FaultKind::probe_rate);
        send(other_answer ? static_cast<uint8_t>(other_answer->value) : probe_byte,
             other_rate ? other_rate->value : probe_answer_rate);
        note(Milestone::probe_answered, now);
        // Commands are taken from here on, before the identification has gone out. The gap before
        // it runs from when the transmitter falls idle, not from now, so the answer's own sending
        // time is not counted in it.
        state_ = State::phase_command;
        command_count_ = 0;
        if (!fault_now(FaultKind::no_ident))
            arm_action(Action::ident, link_.transmit_idle_at() + ms(options_.ident_gap_ms));
        return;
    }
    case Action::ident:
        send_ident();
        note(Milestone::ident_sent, now);
        return;
    case Action::erase_start: {
        const ModemFault* other_start = fault_now(FaultKind::erase_start_status);
        send_status(other_start ? static_cast<uint8_t>(other_start->value) : status_erasing);
        note(Milestone::erase_started, now);
        if (!fault_now(FaultKind::silent_erase))
            arm_action(Action::erase_done, link_.transmit_idle_at() + ms(options_.erase_ms));
        return;
    }
    case Action::erase_done: {
        const ModemFault* other_status = fault_now(FaultKind::erase_status);
        const uint8_t status =
            other_status ? static_cast<uint8_t>(other_status->value) : status_erased;
        send_status(status);
        note(Milestone::erase_done, now);
        if (status != status_erased) {
            enter_wake_wait();
            return;
        }
        begin_payload(now);
        // The payload is already being taken when the second status goes out, 50 ms after the
        // first has left. status_byte_ is shared with abort_payload, so an abort in between
        // overwrites the repeat's byte.
        if (fault_now(FaultKind::erase_repeat)) {
            status_byte_ = status_erased;
            arm(slot_status, link_.transmit_idle_at() + ms(50));
        }
        return;
    }
    case Action::verdict: {
        // Worked out while phase_ still names the payload just taken, since the phase picks the
        // expected CRC; phase_ moves on only in reset_done.
        const uint8_t verdict = verdict_byte();
        payload_->verdict = verdict;
        send_status(verdict);
        note(Milestone::verdict_sent, now);
        // Any verdict but 20 returns to the wake sequence in the same phase, so the PC can send
        // the same payload again.
        if (verdict != 20) {
            enter_wake_wait(); // the old firmware stays
            return;
        }
        state_ = State::resetting;
        note(Milestone::reset_started, now);
        const ModemFault* slow_reset = phase_ == 1 ? fault_now(FaultKind::slow_reset) : nullptr;
        const uint32_t reset = slow_reset ? slow_reset->value : options_.reset_ms;
        arm_action(Action::reset_done, link_.transmit_idle_at() + ms(reset));
        return;
    }
    case Action::reset_done:
        // From 1 to 2 the loader waits for a whole new handshake. From 2 to 3 there is none: the
        // command mode goes on at the run_rate_ of the last wake sequence.
        ++phase_;
        if (phase_ == 2) {
            enter_wake_wait();
            note(Milestone::loader_running, now);
        } else {
            enter_config(now);
        }
        return;
    case Action::power_on:
        enter_wake_wait();
        return;
    }
}

} // namespace modem
