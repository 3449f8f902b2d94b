// Faults of the line itself, between the PC's UART and the modem: a character lost, garbled,
// doubled, sent at the wrong rate, or noise before it; a storm of XOFF and XON; a direction gone
// dead for good; the modem's power failing for a moment. Every character of either direction
// passes through one filter, whatever the modem is doing, so a line fault is written once and
// can be placed anywhere: at the n-th character of its direction, or at the first character
// from a moment on, counted from the start of a phase or of the phase's payload. A storm or a
// restart at a moment needs no character: it comes at that moment.
#pragma once
#include <stdint.h>

#include <vector>

#include "modem/fault.h"
#include "modem/modem_record.h"

namespace modem {

enum class LineDirection : uint8_t { to_modem, to_pc };
enum class LineAction : uint8_t {
    drop,
    garble,
    duplicate,
    noise,
    wrong_rate,
    delay,
    xoff_storm, // flow-control characters toward the PC
    silence,    // this character and every later one of its direction lost
    restart,    // the modem starts afresh as this character reaches it
};
enum class LineAnchor : uint8_t { phase_start, payload_start };

struct LineFault {
    LineDirection direction;
    LineAction action;
    LineAnchor anchor;
    uint8_t phase;     // 1 resident firmware, 2 loader, 3 modem code; over when it ends
    bool moment_in_ms; // `moment` is milliseconds after the anchor, not a character count
    uint32_t moment;   // the n-th character from the anchor (from 1), or ms after it
    uint32_t value;    // garble: XOR mask; noise, xoff_storm: bytes before it; wrong_rate:
                       // bit/s; delay: ms; restart: ms the modem is deaf
};

// The line fault a fault option stands for; false when the modem does that fault itself.
bool line_fault_of(const Fault& fault, LineFault& out);

// One character as the far end of the line gets it. `copies` is 0 for a lost character, 2 for
// one that arrives twice; `noise` bytes come first, then `storm` flow-control bytes, at the
// character's rate; a delayed one comes `delay_ms` late, and the line holds what follows it
// behind it. With `restart` the modem starts afresh as the character reaches it, and is deaf
// for `deaf_ms`.
struct LineOutcome {
    uint8_t byte;
    uint32_t bit_rate;
    uint8_t copies;
    uint32_t noise;
    uint32_t delay_ms;
    uint32_t storm = 0;
    bool restart = false;
    uint32_t deaf_ms = 0;
};

// The noise put on the line before a character: the n-th noise byte.
uint8_t line_noise_byte(uint32_t n);
// The n-th byte (from 0) of a storm of `count`: the first half XOFF, then XOFF and XON by
// turns, XON last, so that the storm itself leaves the line flowing.
uint8_t xoff_storm_byte(uint32_t n, uint32_t count);

class LineFaults {
  public:
    // The resident firmware's phase starts at start_ns.
    LineFaults(const std::vector<LineFault>& faults, uint64_t start_ns);

    // The modem has reached a milestone: phases and payloads begin here.
    void milestone(const MilestoneEvent& event);
    // One character on its way; end_ns is when its stop bit ends.
    LineOutcome pass(LineDirection direction, uint8_t byte, uint32_t bit_rate, uint64_t end_ns) {
        if (clean()) { // the common case: every character as it came
            count(direction);
            return LineOutcome{byte, bit_rate, 1, 0, 0};
        }
        return pass_armed(direction, byte, bit_rate, end_ns);
    }
    // No fault was set for this line: pass() would give every character as it came.
    bool clean() const { return faults_.empty(); }
    // A character has passed a clean line, without pass(): the counts go on all the same.
    void count(LineDirection direction) { ++count_[static_cast<int>(direction)]; }

    // When the next fault that strikes at a moment rather than on a character is due, or ~0.
    uint64_t next_moment_ns() const;
    // One such fault due at now_ns, struck; false when none is.
    bool take_due(uint64_t now_ns, LineFault& out);

  private:
    struct Armed {
        LineFault fault;
        bool live = false;       // its anchor has come and its phase has not ended
        bool done = false;       // a line fault strikes once
        uint64_t base_count = 0; // characters of its direction before the anchor
        uint64_t anchor_ns = 0;
    };
    LineOutcome pass_armed(LineDirection direction, uint8_t byte, uint32_t bit_rate,
                           uint64_t end_ns);
    void anchor(LineAnchor anchor, uint8_t phase, uint64_t t_ns);
    static uint64_t moment_due_ns(const Armed& a);
    bool strikes(Armed& a, LineDirection direction, uint64_t count, uint64_t end_ns) const;

    std::vector<Armed> faults_;
    uint64_t count_[2] = {0, 0}; // characters so far in each direction
    bool silent_[2] = {false, false};
};

} // namespace modem
