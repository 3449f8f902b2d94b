/*
 * Keeps the last two rates and the first read's time after a drop from 19,200 to 9,600; the next
 * different rate closes the measurement.
 */
#include "linux/probe_turnaround.h"

namespace linuxhost {

void ProbeTurnaround::read_at(uint64_t real_ns) {
    if (!awaiting_answer() || answer_seen_) return;
    answer_seen_ = true;
    answer_ns_ = real_ns;
}

bool ProbeTurnaround::speed_set(uint64_t real_ns, uint32_t bit_rate, uint64_t& turnaround_ns) {
    // Setting the same rate again leaves a running measurement untouched.
    if (bit_rate == rate_) return false;
    bool ended = awaiting_answer() && answer_seen_;
    if (ended) turnaround_ns = real_ns > answer_ns_ ? real_ns - answer_ns_ : 0;
    previous_ = rate_;
    rate_ = bit_rate;
    answer_seen_ = false;
    return ended;
}

} // namespace linuxhost
