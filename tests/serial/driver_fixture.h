// The serial driver's tests: a fresh PC for each, with a scripted peer on COM 2's line.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fresh_pc.h"
#include "platform/hardware.h"
#include "serial/keyboard_lock.h"
#include "serial/port_settings.h"
#include "serial/serial_port.h"
#include "serial/tick_timers.h"
#include "vpc/machine.h"
#include "vpc/scripted_peer.h"
#include "vpc_driver.h"

// Gives a test a fresh emulated PC with a scripted peer on the UART at 0x2F8, and turns line
// traffic into byte lists that can be compared. FreshPc is a base class, so the machine exists
// before the peer attaches to it. The port is not opened here; a test or derived fixture does
// that.
class DriverTest : public ::testing::Test, protected zep_test::FreshPc {
  protected:
    explicit DriverTest(const vpc::MachineConfig& config = zep_test::traced_config())
        : FreshPc(config), peer(machine, 0x2F8) {}
    static uint64_t frame() { return vpc::frame_ns(57600); }
    void run_frames(double frames) { run_for(machine, static_cast<uint64_t>(frames * frame())); }
    // Nothing is cleared, so a later call returns the earlier bytes again.
    std::vector<uint8_t> bytes_at_peer() const {
        std::vector<uint8_t> bytes;
        for (const vpc::LineChar& c : peer.received) bytes.push_back(c.byte);
        return bytes;
    }
    std::vector<uint8_t> drain_receive_ring() {
        std::vector<uint8_t> bytes;
        uint8_t b;
        while (rx_get(b)) bytes.push_back(b);
        return bytes;
    }

    vpc::ScriptedPeer peer;
};
