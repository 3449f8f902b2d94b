// A fresh virtual PC and fresh driver state for each test, with a scripted peer on the line.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/hardware.h"
#include "serial/keyboard_lock.h"
#include "serial/port_settings.h"
#include "serial/serial_port.h"
#include "serial/tick_timers.h"
#include "vpc/machine.h"
#include "vpc/scripted_peer.h"
#include "vpc_driver.h"

inline void reset_core_state() {
    serial_state_init();
    port_settings_init();
    tick_timers_init();
    keyboard_lock_init();
}

inline vpc::MachineConfig traced_config(uint64_t seed = 1) {
    vpc::MachineConfig config;
    config.trace = true;
    config.seed = seed;
    return config;
}

class DriverTest : public ::testing::Test {
  protected:
    explicit DriverTest(const vpc::MachineConfig& config = traced_config())
        : machine(config), peer(machine, 0x2F8) {
        machine.bind();
        reset_core_state();
    }
    static uint64_t frame() { return vpc::frame_ns(57600); }
    void run_frames(double frames) { run_for(machine, static_cast<uint64_t>(frames * frame())); }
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

    vpc::Machine machine;
    vpc::ScriptedPeer peer;
};
