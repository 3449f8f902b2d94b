// The --log: the download's milestones read off the line, one line of text
// each with its time, for a person who wants to know what happened without
// reading a port-level trace. It watches bytes only (what the PC sent, what it
// received and at which rate), so it tells the same story whatever is at the
// far end: the simulated modem or a real one. What it reads is also kept as data
// (story()), for a report of the run.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>

#include "host/line_story.h"

namespace host {

struct PayloadSizes {
    uint32_t loader_bytes;
    uint32_t code_bytes;
};

class ProtocolLog {
  public:
    using Sink = std::function<void(const std::string& line)>;
    // Without a sink nothing is told; the story is kept all the same.
    // Each image's progress is told in `steps` equal steps of its bytes.
    ProtocolLog(PayloadSizes sizes, Sink sink, uint32_t steps = 10);

    void pc_sent(uint64_t time_ns, uint8_t byte, uint32_t bit_rate);
    void pc_received(uint64_t time_ns, uint8_t byte, uint32_t bit_rate);
    // The run is over: whatever is still half seen is told.
    void finish(uint64_t time_ns);
    // A line of the host's own among the milestones.
    void host_line(uint64_t time_ns, const std::string& text) { say(time_ns, text); }

    const LineStory& story() const { return story_; }

  private:
    enum class Stage { wake, probe, identification, phase_command, erase, payload, config, over };
    void say(uint64_t time_ns, const std::string& text);
    void start_handshake(uint64_t time_ns);
    void end_identification(uint64_t time_ns);
    void payload_byte(uint64_t time_ns);
    void end_payload(uint64_t time_ns, uint8_t byte);
    bool counted_as_flow_control(uint64_t time_ns, uint8_t byte);
    void flow_counts(uint64_t time_ns, const char* what);
    void reply_byte(uint64_t time_ns, uint8_t byte);
    void end_reply(uint64_t time_ns);
    const char* image_name() const { return handshakes_ <= 1 ? "loader" : "code"; }
    uint32_t image_size() const;
    PhaseStory* current();
    void open_phase(uint64_t time_ns, PhaseKind kind);
    void close_phase(uint64_t time_ns);
    void keep_text(std::vector<std::string>& list, const std::string& text);

    PayloadSizes sizes_;
    Sink sink_;
    Stage stage_ = Stage::wake;
    int handshakes_ = 0;
    uint32_t wake_bytes_ = 0;
    bool wake_reply_ = false;
    uint32_t skipped_ = 0;
    uint8_t ident_[4] = {};
    uint8_t ident_count_ = 0;
    uint8_t command_[3] = {};
    uint8_t command_count_ = 0;
    uint8_t erase_count_ = 0;
    uint32_t sent_ = 0;
    uint32_t steps_ = 10;
    uint32_t steps_told_ = 0;
    uint32_t fiftieths_ = 0;
    uint32_t xoffs_ = 0;
    uint32_t xons_ = 0;
    std::string line_;     // a configuration line being sent
    std::string reply_;    // the modem's reply being received
    std::string line_raw_; // the same, as bytes, for the story
    std::string reply_raw_;
    LineStory story_;
};

} // namespace host
