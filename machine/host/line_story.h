// What the protocol log read off the line, kept as data for a run's report: the run's
// phases in order, each with its times (the machine's clock, in ns), its bytes both ways,
// the flow control and the modem's status bytes. Nothing here is judged: the bytes are
// what went over the line.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace host {

enum class PhaseKind { handshake, loader, code, configuration };
const char* phase_kind_name(PhaseKind kind);

// The program's answer to an identification.
enum class IdentAnswer { none, phase_command, refusal };

struct FlowEvent {
    uint64_t time_ns;
    bool xoff; // else XON
};

// Payload bytes sent by a moment: a point of the progress curve.
struct ProgressPoint {
    uint64_t time_ns;
    uint32_t bytes;
};

struct PhaseStory {
    PhaseKind kind = PhaseKind::handshake;
    int number = 1; // the handshake's number, 1 or 2; else 1
    uint64_t start_ns = 0;
    uint64_t end_ns = 0;
    bool ended = false;    // false: the run ended inside this phase
    uint32_t bit_rate = 0; // of the last byte the PC sent in it
    uint64_t bytes_sent = 0;
    uint64_t bytes_received = 0;
    uint64_t bytes_sent_after_end = 0; // queued before the modem spoke, sent after
    uint32_t xoff = 0;
    uint32_t xon = 0;
    std::vector<uint8_t> status_bytes;     // erase statuses; the byte that ended a payload
    std::vector<uint64_t> status_times_ns; // when each came
    int verdict = -1;                      // a payload's verdict byte, or -1

    // A handshake's exchange.
    uint32_t wake_bytes = 0;
    int wake_reply = -1; // the byte, or -1
    uint32_t skipped_before_wake_reply = 0;
    int probe_answer = -1;   // the first byte at the answer's rate, or -1
    uint8_t ident[4] = {};   // country, platform, reserved, spare
    uint8_t ident_count = 0; // how many of them came
    IdentAnswer answer = IdentAnswer::none;
    uint8_t phase_code = 0;
    uint16_t phase_guard = 0;

    // A payload's image and how its sending went.
    uint32_t image_bytes = 0;
    std::vector<ProgressPoint> progress; // every 2 % of the image, and the last byte
    std::vector<FlowEvent> flow;         // the first flow_kept XOFF and XON
    uint32_t flow_dropped = 0;           // those past flow_kept

    // The configuration script: lines sent and the modem's replies, as text.
    std::vector<std::string> lines;
    std::vector<std::string> replies;
    uint64_t lines_dropped = 0; // past text_kept, lines and replies alike
    std::string unended_line;   // sent without its carriage return when the run ended
};

struct LineStory {
    static const size_t flow_kept = 4096;
    static const size_t text_kept = 4096;
    std::vector<PhaseStory> phases;
};

} // namespace host
