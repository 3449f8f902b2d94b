// Whole runs of the program against the simulated modem, with what the tests
// need around them: the carried streams, a clock on standard output, and the
// invariants that hold after every run.
#pragma once
#include <stdint.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "expected_output.h"
#include "parsed_modem_options.h"
#include "payload/payload.h"
#include "serial/serial_port.h"
#include "sim/sim_run.h"
#include "vpc_driver.h"

namespace download {

// One BIOS tick in nanoseconds: 65,536 / 1,193,182 s.
constexpr double tick_ns = 65536.0 * 1e9 / 1193182.0;
constexpr uint16_t modem_port = 0x2F8;
constexpr uint32_t default_rate = 57600;

inline std::vector<uint8_t> loader_stream() {
    return std::vector<uint8_t>(LoaderImage, LoaderImage + loader_image_length);
}

inline std::vector<uint8_t> code_stream() {
    std::vector<uint8_t> bytes;
    for (const ImagePiece& piece : CodeImage)
        for (uint16_t i = 0; i < piece.length; i++) bytes.push_back(payload_byte(piece.start, i));
    return bytes;
}

using expected_output::dos_text;

// One write to standard output, with the machine as it was at that moment.
struct OutputEvent {
    std::string bytes;
    size_t end; // offset in the raw output just after these bytes
    uint64_t time_ns;
    bool cursor_visible;
    uint8_t honour_xon_xoff;
};

class OutputLog {
  public:
    void add(const char* bytes, size_t length) {
        vpc::Machine* m = vpc::Machine::bound();
        raw_.append(bytes, length);
        events_.push_back(OutputEvent{std::string(bytes, length), raw_.size(), m->now_ns(),
                                      m->screen().cursor_visible(), honour_xon_xoff});
        for (auto& watch : watches_)
            if (!watch.done && raw_.find(watch.text) != std::string::npos) {
                watch.done = true;
                watch.callback(*m);
            }
    }
    // The write that completed the n-th occurrence (from 0) of text, or null.
    const OutputEvent* find(const std::string& text, int n = 0) const {
        size_t at = std::string::npos;
        for (int i = 0; i <= n; i++) {
            at = raw_.find(text, at == std::string::npos ? 0 : at + 1);
            if (at == std::string::npos) return nullptr;
        }
        size_t end = at + text.size();
        for (const OutputEvent& e : events_)
            if (e.end >= end) return &e;
        return nullptr;
    }
    // Runs callback inside the program's write that first completes text.
    void when(const std::string& text, std::function<void(vpc::Machine&)> callback) {
        watches_.push_back(Watch{text, std::move(callback), false});
    }
    const std::vector<OutputEvent>& events() const { return events_; }
    const std::string& raw() const { return raw_; }

  private:
    struct Watch {
        std::string text;
        std::function<void(vpc::Machine&)> callback;
        bool done;
    };
    std::string raw_;
    std::vector<OutputEvent> events_;
    std::vector<Watch> watches_;
};

inline sim::SimConfig config_for(const std::vector<std::string>& arguments,
                                 const std::string& modem_options = "") {
    sim::SimConfig config;
    config.arguments = arguments;
    config.modem = parsed_modem_options(modem_options);
    return config;
}

// Runs with the log listening to standard output.
inline sim::SimResult run_logged(sim::SimConfig config, OutputLog& log) {
    config.on_stdout = [&log](const char* bytes, size_t length) { log.add(bytes, length); };
    return sim::run_sim(config);
}

inline std::string clean_up_failures(const sim::SimResult& result) {
    std::string all;
    for (const std::string& f : result.clean_up.failures) all += f + "; ";
    return all;
}

#define EXPECT_CLEAN_UP(result)                                                                    \
    do {                                                                                           \
        EXPECT_EQ((result).error, "");                                                             \
        EXPECT_TRUE((result).clean_up.ok()) << download::clean_up_failures(result);                \
    } while (0)

// Bytes the peer puts on the line, back to back, at the run's rate.
inline void peer_bytes(vpc::Machine& machine, const std::string& bytes,
                       uint32_t rate = default_rate) {
    for (char c : bytes) machine.peer_send(modem_port, static_cast<uint8_t>(c), rate);
}

// Lets the line deliver what the peer has sent before the program goes on.
inline void let_line_deliver(vpc::Machine& machine, const std::string& bytes) {
    peer_bytes(machine, bytes);
    run_for(machine, static_cast<uint64_t>(bytes.size() + 1) * 10 * 1000000000ull / default_rate);
}

inline size_t count_of(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        n++;
    return n;
}

} // namespace download
