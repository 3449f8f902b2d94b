// A line peer for tests and benchmarks: records what arrives and can echo it.
#pragma once
#include <stdint.h>

#include <vector>

#include "vpc/machine.h"

namespace vpc {

class ScriptedPeer : public LinePeer {
  public:
    ScriptedPeer(Machine& machine, uint16_t base) : machine_(machine), base_(base) {
        machine.attach_peer(base, this);
    }

    void on_char(const LineChar& c) override {
        if (keep_chars) received.push_back(c);
        bytes_received++;
        if (echo) send(c.byte, echo_rate ? echo_rate : c.bit_rate);
    }
    void send(uint8_t byte, uint32_t bit_rate) { machine_.peer_send(base_, byte, bit_rate); }

    bool echo = false;
    uint32_t echo_rate = 0; // 0: the rate the byte came at
    bool keep_chars = true;
    uint64_t bytes_received = 0;
    std::vector<LineChar> received;

  private:
    Machine& machine_;
    uint16_t base_;
};

} // namespace vpc
