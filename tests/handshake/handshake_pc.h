// The core on a fresh, traced virtual PC with its port open after the settle
// pause, as the run sequence leaves it before the first handshake; the far end
// is the simulated modem or an answering peer.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "answering_peer.h"
#include "control/switches.h"
#include "fresh_pc.h"
#include "line_view.h"
#include "modem/modem_options.h"
#include "platform/hardware.h"
#include "protocol/handshake.h"
#include "serial/port_settings.h"
#include "serial/serial_port.h"
#include "serial/tick_timers.h"
#include "sim/modem_attachment.h"
#include "status/run_state.h"
#include "vpc/machine.h"
#include "vpc_driver.h"

namespace handshake_test {

constexpr uint16_t modem_port = 0x2F8; // COM 2, the program's default

struct CallOutcome {
    int16_t result;        // what the routine returned
    StatusCode status;     // run_status afterwards
    uint32_t ticks;        // BIOS ticks from the call to its return
    uint64_t start_ns;     // when the call began
    uint64_t end_ns;       // when it returned
    uint8_t divisor_after; // PortSettings.divisor at the return
};

class HandshakePc : public zep_test::FreshPc {
  public:
    // switches: the program's own, such as "/B=9600" or "/Q", applied as the run would.
    explicit HandshakePc(uint64_t seed = 1, std::vector<std::string> switches = {})
        : FreshPc(zep_test::traced_config(seed)) {
        for (const std::string& s : switches) EXPECT_EQ(parse_switch(s.c_str()), 2) << s;
    }
    ~HandshakePc() {
        if (open_) port_close();
    }

    // The simulated modem on the line; options as zep-sim takes them.
    void attach_modem(const std::string& options) {
        modem::ModemOptions parsed;
        std::string error;
        ASSERT_TRUE(modem::parse_modem_options(options, parsed, error)) << error;
        modem_ = std::make_unique<sim::ModemAttachment>(machine, modem_port, parsed);
    }
    AnsweringPeer& attach_peer(const PeerScript& script) {
        peer_ = std::make_unique<AnsweringPeer>(machine, modem_port);
        peer_->script = script;
        return *peer_;
    }
    const modem::ModemRecord& modem_record() const { return modem_->record(); }

    void open_port() {
        port_open();
        open_ = true;
        idle_timer = 12;
        while (idle_timer != 0) cpu_idle();
    }

    CallOutcome look(int16_t phase_code, int16_t phase_number) {
        return timed([&] { return look_for_modem(phase_code, phase_number); });
    }
    CallOutcome shake(int16_t phase_code, int16_t phase_number) {
        return timed([&] { return handshake(phase_code, phase_number); });
    }

    // What the PC sent from the call on, once the bytes it queued have left.
    std::vector<WireChar> sent_in(const CallOutcome& call) {
        run_for(machine, ms(10));
        return chars_on_line(machine, vpc::TraceKind::line_to_peer, call.start_ns);
    }
    std::vector<uint8_t> bytes_after_wake(const CallOutcome& call) {
        return bytes_of(sent_in(call), wake_sequence_length);
    }
    std::vector<WireChar> received_in(const CallOutcome& call) const {
        return chars_on_line(machine, vpc::TraceKind::line_to_pc, call.start_ns, call.end_ns);
    }
    // From the end of the last character the PC received in the call to its return.
    uint64_t return_lag_ns(const CallOutcome& call) const {
        std::vector<WireChar> in = received_in(call);
        return in.empty() ? call.end_ns - call.start_ns : call.end_ns - in.back().end_ns;
    }

  private:
    template <typename Call> CallOutcome timed(Call call) {
        CallOutcome out{};
        out.start_ns = machine.now_ns();
        uint32_t ticks = machine.bios().ticks();
        out.result = call();
        out.end_ns = machine.now_ns();
        out.ticks = machine.bios().ticks() - ticks;
        out.status = run_status;
        out.divisor_after = PortSettings.divisor;
        return out;
    }

    bool open_ = false;
    std::unique_ptr<sim::ModemAttachment> modem_;
    std::unique_ptr<AnsweringPeer> peer_;
};

// The phase command as the modem must get it: code, then the guard low byte first.
inline std::vector<uint8_t> phase_command(uint8_t code, uint16_t guard) {
    return {code, static_cast<uint8_t>(guard & 0xFF), static_cast<uint8_t>(guard >> 8)};
}

// "At once": no more than this after the deciding byte.
constexpr uint64_t at_once_ns = ms(1);

} // namespace handshake_test
