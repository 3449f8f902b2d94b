#pragma once
// A test-local world for the modem: a fake line end and a PC that sends characters back to
// back at their rates, honours XON/XOFF when asked, and an event loop in virtual time.
#include <stdint.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modem/modem_on_line.h"
#include "modem/modem_options.h"

namespace modem_test {

constexpr uint64_t never = ~uint64_t{0};
constexpr uint64_t ms(uint64_t value) {
    return value * 1'000'000ULL;
}
constexpr uint64_t tick_ns = 54'925'494ULL; // one BIOS tick
constexpr uint64_t ticks(uint64_t count) {
    return count * tick_ns;
}
inline uint64_t char_ns(uint32_t rate) {
    return 10'000'000'000ULL / rate;
}

// Options as zep-sim's --modem takes them; a test whose text does not parse fails.
inline modem::ModemOptions options_from(const std::string& text) {
    modem::ModemOptions o;
    std::string error;
    EXPECT_TRUE(modem::parse_modem_options(text, o, error)) << error;
    return o;
}

struct LineChar {
    uint64_t end_ns;
    uint8_t byte;
    uint32_t rate;
};

class FakeLink : public modem::ModemLink {
  public:
    uint64_t now = 0;
    uint64_t idle = 0;
    uint64_t wake = never;
    std::vector<LineChar> sent; // what the modem put on the line, with its end times

    uint64_t now_ns() const override { return now; }
    void transmit(uint8_t byte, uint32_t rate) override {
        idle = std::max(now, idle) + char_ns(rate);
        sent.push_back({idle, byte, rate});
    }
    uint64_t transmit_idle_at() const override { return std::max(now, idle); }
    void wake_at(uint64_t t) override { wake = t; }
};

class Harness {
  public:
    explicit Harness(const modem::ModemOptions& options = modem::ModemOptions{})
        : modem(link, options) {}

    FakeLink link;
    modem::ModemOnLine modem;

    // PC behaviour
    bool honour_flow = false;        // take XON/XOFF as flow control
    int xoff_lag = 1;                // characters the PC still starts after an XOFF has arrived
    bool stop_on_byte = false;       // drop what is queued when a non-flow byte arrives
    std::vector<LineChar> received;  // modem bytes the PC took (flow bytes left out if honoured)
    std::vector<LineChar> delivered; // characters the modem got, in order

    uint64_t now() const { return link.now; }
    const modem::ModemRecord& record() const { return modem.record(); }

    void send(std::initializer_list<uint8_t> bytes, uint32_t rate) {
        for (uint8_t b : bytes) queue_.push_back({b, rate});
        try_start();
    }
    void send(const std::vector<uint8_t>& bytes, uint32_t rate) {
        for (uint8_t b : bytes) queue_.push_back({b, rate});
        try_start();
    }
    size_t queued() const { return queue_.size() + (in_flight_ ? 1 : 0); }
    void drop_queue() { queue_.clear(); }

    // Process every event up to time t; the clock then reads t.
    void run_until(uint64_t t) {
        while (step(t)) {
        }
        if (link.now < t) link.now = t;
    }
    void run_for(uint64_t duration) { run_until(now() + duration); }

    // Run until the PC has `count` more bytes or `deadline` passes; returns the new bytes.
    std::vector<uint8_t> expect(size_t count, uint64_t deadline) {
        const size_t start = received.size();
        while (received.size() < start + count && step(deadline)) {
        }
        if (received.size() < start + count && link.now < deadline) link.now = deadline;
        std::vector<uint8_t> out;
        for (size_t i = start; i < received.size(); ++i) out.push_back(received[i].byte);
        return out;
    }
    // Run until the PC's transmitter has nothing left or `deadline` passes.
    bool drain(uint64_t deadline) {
        while (queued() != 0 && step(deadline)) {
        }
        return queued() == 0;
    }

    // One event at or before `limit`; false when there is none.
    bool step(uint64_t limit) {
        const uint64_t arrival = seen_ < link.sent.size() ? link.sent[seen_].end_ns : never;
        const uint64_t delivery = in_flight_ ? in_flight_->end_ns : never;
        const uint64_t wake = link.wake;
        const uint64_t next = std::min({arrival, delivery, wake});
        if (next == never || next > limit) return false;
        link.now = std::max(link.now, next);
        if (next == arrival) {
            take_arrival(link.sent[seen_++]);
        } else if (next == delivery) {
            const LineChar c = *in_flight_;
            in_flight_.reset();
            line_free_ = c.end_ns;
            delivered.push_back(c);
            modem.on_char(c.byte, c.rate, c.end_ns);
            try_start();
        } else {
            link.wake = never;
            modem.on_timer(link.now);
        }
        return true;
    }

  private:
    struct Queued {
        uint8_t byte;
        uint32_t rate;
    };

    void take_arrival(const LineChar& c) {
        if (honour_flow && c.byte == 0x13) {
            stopped_ = true;
            allowance_ = xoff_lag;
            return;
        }
        if (honour_flow && c.byte == 0x11) {
            stopped_ = false;
            try_start();
            return;
        }
        received.push_back(c);
        if (stop_on_byte) queue_.clear();
    }

    void try_start() {
        if (in_flight_ || queue_.empty()) return;
        if (stopped_) {
            if (allowance_ == 0) return;
            --allowance_;
        }
        const Queued q = queue_.front();
        queue_.pop_front();
        const uint64_t start = std::max(link.now, line_free_);
        in_flight_ = LineChar{start + char_ns(q.rate), q.byte, q.rate};
    }

    std::deque<Queued> queue_;
    std::optional<LineChar> in_flight_;
    uint64_t line_free_ = 0;
    size_t seen_ = 0;
    bool stopped_ = false;
    int allowance_ = 0;
};

} // namespace modem_test
