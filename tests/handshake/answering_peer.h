// A far end that answers every handshake from a script, byte for byte, so a test
// can send what no well-behaved modem would: erase statuses in any order, a
// changed identification on the second handshake, a probe answer at any rate.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "line_view.h"
#include "protocol/handshake.h"
#include "vpc/machine.h"

namespace handshake_test {

// Built from arrays: g++ 12 warns wrongly on initializer lists in member defaults.
template <size_t n> std::vector<uint8_t> byte_list(const uint8_t (&bytes)[n]) {
    return std::vector<uint8_t>(bytes, bytes + n);
}
constexpr uint8_t good_ident[] = {4, 13, 0, 0};
constexpr uint8_t good_erase[] = {21, 22};

struct PeerScript {
    std::vector<uint8_t> wake_reply = std::vector<uint8_t>(1, 0x3F); // at the wake's rate
    std::vector<uint8_t> probe_answer = std::vector<uint8_t>(1, 0x51);
    uint32_t probe_answer_rate = 9600;
    std::vector<uint8_t> ident = byte_list(good_ident); // at the wake sequence's rate
    std::vector<uint8_t> erase = byte_list(good_erase); // after a three-byte phase command
    uint64_t erase_gap_ns = ms(300);
};

class AnsweringPeer : public vpc::LinePeer {
  public:
    AnsweringPeer(vpc::Machine& machine, uint16_t base) : machine_(machine), base_(base) {
        machine.attach_peer(base, this);
    }
    ~AnsweringPeer() override { machine_.attach_peer(base_, nullptr); }
    AnsweringPeer(const AnsweringPeer&) = delete;
    AnsweringPeer& operator=(const AnsweringPeer&) = delete;

    // Takes effect at the next wake sequence.
    PeerScript script;

    void on_char(const vpc::LineChar& c) override {
        switch (state_) {
        case State::wake:
            if (c.bit_rate == probe_rate) return;
            if (++wake_chars_ < wake_sequence_length) return;
            run_rate_ = c.bit_rate;
            active_ = script;
            later(c.end_ns + ms(5), active_.wake_reply, run_rate_);
            state_ = State::probe;
            return;
        case State::probe:
            if (c.bit_rate != probe_rate || c.byte != 0x51) return restart();
            // After the PC's drain of up to two ticks, as the modem does it.
            later(c.end_ns + ms(160), active_.probe_answer, active_.probe_answer_rate);
            later(c.end_ns + ms(200), active_.ident, run_rate_);
            state_ = State::command;
            command_chars_ = 0;
            return;
        case State::command:
            if (command_chars_ == 0 && c.byte == 0x00) return restart();
            if (++command_chars_ < 3) return;
            for (size_t i = 0; i < active_.erase.size(); i++)
                later(c.end_ns + ms(5) + i * active_.erase_gap_ns, {active_.erase[i]}, run_rate_);
            return restart();
        }
    }

  private:
    static constexpr uint32_t probe_rate = 19200;
    enum class State { wake, probe, command };

    void restart() {
        state_ = State::wake;
        wake_chars_ = 0;
    }
    void later(uint64_t at_ns, std::vector<uint8_t> bytes, uint32_t rate) {
        machine_.schedule(at_ns, [this, bytes, rate] {
            for (uint8_t b : bytes) machine_.peer_send(base_, b, rate);
        });
    }

    vpc::Machine& machine_;
    uint16_t base_;
    PeerScript active_;
    State state_ = State::wake;
    uint8_t wake_chars_ = 0;
    uint8_t command_chars_ = 0;
    uint32_t run_rate_ = 0;
};

} // namespace handshake_test
