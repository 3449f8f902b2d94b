#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "modem/flash_writer.h"
#include "modem/modem_link.h"
#include "modem/modem_options.h"
#include "modem/modem_record.h"
#include "modem/record_parser.h"
#include "modem/wake_matcher.h"

namespace modem {

// The modem at the far end of the serial line: the resident firmware, then the loader, then
// the modem code answering commands. Event driven: characters in, timers, characters out.
class SimModem {
  public:
    SimModem(ModemLink& link, const ModemOptions& options);
    // The same modem started afresh after its power failed for a moment: deaf until
    // deaf_until_ns, then the resident firmware as at power-on. It remembers nothing of the run
    // but the record of what it did, which goes on.
    SimModem(ModemLink& link, const ModemOptions& options, const ModemRecord& before,
             uint64_t deaf_until_ns);

    // A whole character has arrived, sent by the PC at bit_rate; its stop bit ended at end_ns.
    void on_char(uint8_t byte, uint32_t bit_rate, uint64_t end_ns) {
        // Nearly every character of a run is payload at the run's rate: straight to it.
        if (state_ == State::payload && bit_rate == run_rate_) {
            payload_char(byte, end_ns);
            return;
        }
        on_char_by_state(byte, bit_rate, end_ns);
    }
    void on_timer(uint64_t now_ns);

    const ModemRecord& record() const { return record_; }
    // The rate the modem's receiver expects next, for links that carry no rate: a wake
    // sequence at the last run rate (57,600 before any), the probe at 19,200.
    uint32_t listening_rate() const;
    // The rate the modem sends at: the last run rate, 57,600 before any.
    uint32_t sending_rate() const { return run_rate_ != 0 ? run_rate_ : 57600; }

  private:
    enum class State : uint8_t {
        wake_wait,
        probe_wait,
        probe_answering,
        phase_command,
        erasing,
        payload,
        payload_done,
        aborted,
        resetting,
        config,
        dead,
    };
    enum Slot : uint8_t {
        slot_action,
        slot_status,
        slot_xoff,
        slot_xon,
        slot_gap,
        slot_reply,
        slot_count
    };
    enum class Action : uint8_t {
        none,
        wake_reply,
        probe_answer,
        ident,
        erase_start,
        erase_done,
        verdict,
        reset_done,
        power_on
    };
    enum class Xoff : uint8_t { clear, pending, held };
    enum class XoffReason : uint8_t { flow, fault_forever, fault_timed };

    // timers
    void arm(Slot slot, uint64_t t);
    void arm_action(Action action, uint64_t t);
    void reschedule();
    void fire(Slot slot, uint64_t now);

    // A fault the modem itself does (the line does the rest), decoded once from its options.
    struct ModemFault {
        FaultKind kind;
        uint32_t value; // the first argument
        uint32_t at;    // the payload byte it strikes after, if it has one
        uint8_t phase;  // 0: any phase
        uint32_t bits;  // early_status, late_status: its time from the last byte's end
    };

    void on_char_by_state(uint8_t byte, uint32_t bit_rate, uint64_t end_ns);

    // output
    void send(uint8_t byte, uint32_t bit_rate);
    void send_status(uint8_t byte);
    void note(Milestone milestone, uint64_t t);
    // The fault of this kind set for the phase the modem is in, or null.
    const ModemFault* fault_now(FaultKind kind) const;
    // Past the wake sequence the receiver listens at the run's rate only.
    uint8_t as_received(uint8_t byte, uint32_t bit_rate);

    // handshake (sim_modem_handshake.cpp)
    void enter_wake_wait();
    void handshake_char(uint8_t byte, uint32_t bit_rate, uint64_t end_ns);
    void phase_command_char(uint8_t byte, uint64_t end_ns);
    void do_action(Action action, uint64_t now);
    void send_ident();

    // payload (sim_modem_payload.cpp)
    void begin_payload(uint64_t now);
    void payload_char(uint8_t byte, uint64_t end_ns);
    void payload_char_in_full(uint8_t byte, uint64_t end_ns);
    void watch_fill();
    void take_record(uint64_t end_ns);
    void place_data(FlashImage& image, const RawRecord& record) const;
    void strike_payload_faults(uint32_t chars_received, uint64_t end_ns);
    void payload_fault(const ModemFault& fault, uint64_t end_ns);
    void abort_payload(uint8_t status, uint64_t at_ns);
    void schedule_verdict(uint64_t end_ns);
    uint8_t verdict_byte() const;
    void request_xoff(XoffReason reason, uint64_t at_ns);
    void fire_xoff(uint64_t now);
    void fire_xon(uint64_t now);
    void fire_gap(uint64_t now);

    // configuration commands (sim_modem_config.cpp)
    void enter_config(uint64_t now);
    void config_char(uint8_t byte, uint64_t end_ns);
    void fire_reply(uint64_t now);

    uint64_t half_char_ns() const;
    uint64_t bit_ns() const;
    static uint32_t early_status_at(uint8_t phase, uint32_t bits);

    ModemLink& link_;
    const ModemOptions options_;
    ModemRecord record_;

    std::vector<ModemFault> faults_;
    std::vector<const ModemFault*> payload_faults_; // this payload's, in the order they strike
    size_t next_payload_fault_ = 0;
    uint32_t next_payload_fault_at_ = 0; // the character count it strikes at; ~0 if none is left

    State state_ = State::wake_wait;
    uint8_t phase_ = 1; // 1 resident firmware, 2 loader, 3 modem code
    uint32_t run_rate_ = 0;
    WakeMatcher matcher_;
    uint8_t command_[3] = {0, 0, 0};
    uint8_t command_count_ = 0;

    PayloadRecord* payload_ = nullptr;
    RecordParser parser_;
    FlashWriter writer_;
    uint32_t segment_base_ = 0;
    Xoff xoff_ = Xoff::clear;
    // The buffer fill below which a payload character needs no look at the buffer's room or at
    // flow control; worked out when the XOFF state changes, not for every character.
    uint32_t quiet_fill_ = 0;
    XoffReason xoff_reason_ = XoffReason::flow;
    uint32_t xoff_hold_ms_ = 0; // how long a timed XOFF fault holds the line
    uint64_t last_rx_ns_ = 0;
    uint64_t last_xon_ns_ = 0;
    uint8_t status_byte_ = 0;

    std::string line_;
    bool line_too_long_ = false;
    bool echo_ = true;
    bool config_xoff_done_ = false;
    std::string pending_reply_;
    uint64_t endless_until_ = 0;
    bool endless_started_ = false;
    uint32_t endless_index_ = 0;

    static constexpr uint64_t never = ~uint64_t{0};
    uint64_t slots_[slot_count];
    Action action_ = Action::none;
    uint64_t requested_ = never;
};

} // namespace modem
