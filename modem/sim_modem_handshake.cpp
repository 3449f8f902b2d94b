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
constexpr uint8_t garble_mask = 0xA5; // a character misread: never the byte that was sent
constexpr uint8_t noise[] = {0x0D, 0x0A, 0x41, 0x54, 0x00, 0xFF, 0x7E, 0x20};

} // namespace

void SimModem::enter_wake_wait(bool new_firmware) {
    state_ = State::wake_wait;
    matcher_.reset();
    command_count_ = 0;
    if (new_firmware) {
        handshake_rx_ = 0;
        handshake_tx_ = 0;
    }
}

void SimModem::send_handshake_byte(uint8_t byte, uint32_t bit_rate) {
    ++handshake_tx_;
    if (fault_here(FaultKind::tx_drop) && handshake_tx_ == fault_value_) return;
    if (fault_here(FaultKind::tx_garble) && handshake_tx_ == fault_value_) byte ^= garble_mask;
    send(byte, bit_rate);
}

void SimModem::handshake_char(uint8_t byte, uint32_t bit_rate, uint64_t end_ns) {
    ++handshake_rx_;
    if (fault_here(FaultKind::rx_drop) && handshake_rx_ == fault_value_) return;
    if (fault_here(FaultKind::rx_garble) && handshake_rx_ == fault_value_) byte ^= garble_mask;

    switch (state_) {
    case State::wake_wait:
        if (!matcher_.feed(byte, bit_rate)) return;
        run_rate_ = matcher_.rate();
        record_.run_rate = run_rate_;
        note(Milestone::wake_heard, end_ns);
        if (fault_here(FaultKind::no_wake_reply)) return;
        state_ = State::probe_wait;
        arm_action(Action::wake_reply, end_ns + ms(options_.wake_reply_ms));
        return;
    case State::probe_wait:
        if (bit_rate == probe_rate && byte == probe_byte) {
            if (fault_here(FaultKind::no_probe_answer)) {
                enter_wake_wait(false);
                return;
            }
            state_ = State::probe_answering;
            arm_action(Action::probe_answer, end_ns + ms(options_.probe_answer_ms));
            return;
        }
        if (bit_rate != probe_rate) ++record_.chars_garbled;
        enter_wake_wait(false); // not a probe: start over
        return;
    case State::phase_command:
        if (bit_rate != run_rate_) {
            ++record_.chars_garbled;
            byte ^= garble_mask;
        }
        phase_command_char(byte, end_ns);
        return;
    default:
        ++record_.chars_ignored;
        return;
    }
}

void SimModem::phase_command_char(uint8_t byte, uint64_t end_ns) {
    if (command_count_ == 0 && byte == refusal_byte) {
        note(Milestone::refused, end_ns);
        enter_wake_wait(false);
        return;
    }
    command_[command_count_++] = byte;
    if (command_count_ < 3) return;
    const uint8_t expected_code = phase_ == 1 ? 2 : 4;
    const uint16_t expected_guard = phase_ == 1 ? options_.loader_guard : options_.code_guard;
    const uint16_t guard = static_cast<uint16_t>(command_[1] | command_[2] << 8);
    const bool accepted = command_[0] == expected_code && guard == expected_guard;
    record_.phase_commands.push_back({command_[0], guard, accepted});
    if (!accepted) {
        note(Milestone::bad_phase_command, end_ns);
        enter_wake_wait(false);
        return;
    }
    note(Milestone::phase_accepted, end_ns);
    state_ = State::erasing;
    if (!fault_here(FaultKind::no_erase))
        arm_action(Action::erase_start, end_ns + ms(options_.erase_start_ms));
}

void SimModem::send_ident() {
    uint8_t ident[4] = {options_.country, options_.platform, options_.reserved, options_.spare};
    if (fault_here(FaultKind::wrong_country)) ident[0] = static_cast<uint8_t>(fault_value_);
    if (fault_here(FaultKind::wrong_platform)) ident[1] = static_cast<uint8_t>(fault_value_);
    if (fault_here(FaultKind::reserved_byte)) ident[2] = static_cast<uint8_t>(fault_value_);
    const uint32_t count = fault_here(FaultKind::short_ident) ? fault_value_ : 4;
    for (uint32_t i = 0; i < count; ++i) send_handshake_byte(ident[i], run_rate_);
}

void SimModem::do_action(Action action, uint64_t now) {
    switch (action) {
    case Action::none:
        return;
    case Action::wake_reply:
        if (fault_here(FaultKind::wake_noise))
            for (uint32_t i = 0; i < fault_value_; ++i) send(noise[i % sizeof noise], run_rate_);
        send_handshake_byte(options_.wake_reply, run_rate_);
        note(Milestone::wake_answered, now);
        if (fault_here(FaultKind::silent_after_wake)) state_ = State::dead;
        return;
    case Action::probe_answer: {
        const uint8_t answer =
            fault_here(FaultKind::probe_answer) ? static_cast<uint8_t>(fault_value_) : probe_byte;
        const uint32_t rate = fault_here(FaultKind::probe_rate) ? fault_value_ : probe_answer_rate;
        send_handshake_byte(answer, rate);
        note(Milestone::probe_answered, now);
        state_ = State::phase_command;
        command_count_ = 0;
        if (!fault_here(FaultKind::no_ident))
            arm_action(Action::ident, link_.transmit_idle_at() + ms(options_.ident_gap_ms));
        return;
    }
    case Action::ident:
        send_ident();
        note(Milestone::ident_sent, now);
        return;
    case Action::erase_start:
        send_status(fault_here(FaultKind::erase_start_status) ? static_cast<uint8_t>(fault_value_)
                                                              : status_erasing);
        note(Milestone::erase_started, now);
        if (!fault_here(FaultKind::silent_erase))
            arm_action(Action::erase_done, link_.transmit_idle_at() + ms(options_.erase_ms));
        return;
    case Action::erase_done: {
        const uint8_t status = fault_here(FaultKind::erase_status)
                                   ? static_cast<uint8_t>(fault_value_)
                                   : status_erased;
        send_status(status);
        note(Milestone::erase_done, now);
        if (status != status_erased) {
            enter_wake_wait(false);
            return;
        }
        begin_payload();
        if (fault_here(FaultKind::erase_repeat)) {
            status_byte_ = status_erased;
            arm(slot_status, link_.transmit_idle_at() + ms(50));
        }
        return;
    }
    case Action::verdict: {
        const uint8_t verdict = verdict_byte();
        payload_->verdict = verdict;
        send_status(verdict);
        note(Milestone::verdict_sent, now);
        if (verdict != 20) {
            enter_wake_wait(false); // the old firmware stays
            return;
        }
        state_ = State::resetting;
        note(Milestone::reset_started, now);
        const uint32_t reset =
            phase_ == 1 && fault_kind_ == FaultKind::slow_reset ? fault_value_ : options_.reset_ms;
        arm_action(Action::reset_done, link_.transmit_idle_at() + ms(reset));
        return;
    }
    case Action::reset_done:
        ++phase_;
        if (phase_ == 2) {
            enter_wake_wait(true);
            note(Milestone::loader_running, now);
        } else {
            enter_config(now);
        }
        return;
    }
}

} // namespace modem
