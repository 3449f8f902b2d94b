/*
 * Spots a fixed character sequence arriving at one steady line rate, using a fallback table built
 * once, so that a mismatch keeps any matched tail that could begin a new attempt.
 */
#include "modem/wake_matcher.h"

namespace modem {

bool is_line_rate(uint32_t bit_rate) {
    return bit_rate == 9600 || bit_rate == 19200 || bit_rate == 38400 || bit_rate == 57600 ||
           bit_rate == 115200;
}

WakeMatcher::WakeMatcher(const uint8_t (&sequence)[wake_sequence_length]) {
    for (uint32_t i = 0; i < wake_sequence_length; ++i) sequence_[i] = sequence[i];
    fallback_[0] = 0;
    uint8_t k = 0;
    for (uint32_t i = 1; i < wake_sequence_length; ++i) {
        while (k != 0 && sequence_[i] != sequence_[k]) k = fallback_[k - 1];
        // For a sequence starting A A B the table starts 0, 1, 0: after A A, a third A still
        // leaves two matched.
        if (sequence_[i] == sequence_[k]) ++k;
        fallback_[i] = k;
    }
}

bool WakeMatcher::feed(uint8_t byte, uint32_t bit_rate) {
    if (!is_line_rate(bit_rate)) {
        matched_ = 0;
        return false;
    }
    if (matched_ != 0 && bit_rate != rate_) matched_ = 0; // a new rate starts a new attempt
    rate_ = bit_rate;
    while (matched_ != 0 && sequence_[matched_] != byte) matched_ = fallback_[matched_ - 1];
    if (sequence_[matched_] == byte) ++matched_;
    if (matched_ < wake_sequence_length) return false;
    // Keeps matched_ a valid index for the next character.
    matched_ = 0;
    return true;
}

} // namespace modem
