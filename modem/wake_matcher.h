#pragma once
#include <stdint.h>

#include "build_settings.h"

namespace modem {

// Finds the wake sequence in the incoming characters. The receiver autobauds: it takes
// characters at any of the five line rates, but all ten must arrive at the same one.
class WakeMatcher {
  public:
    explicit WakeMatcher(const uint8_t (&sequence)[wake_sequence_length]);
    // True when this character completes the sequence; rate() is then the run's rate.
    bool feed(uint8_t byte, uint32_t bit_rate);
    void reset() { matched_ = 0; }
    uint32_t rate() const { return rate_; }

  private:
    uint8_t sequence_[wake_sequence_length];
    uint8_t fallback_[wake_sequence_length]; // longest proper border of each prefix
    uint8_t matched_ = 0;
    uint32_t rate_ = 0;
};

bool is_line_rate(uint32_t bit_rate);

} // namespace modem
