// How long the tty took to turn round after the probe: from the probe answer's arrival, read
// at 9,600 bit/s, to the tty running at the run's rate again, when the modem's identification
// follows soon after. Told with the tty's speed changes and its reads, in real time.
#pragma once
#include <stdint.h>

namespace linuxhost {

class ProbeTurnaround {
  public:
    // Bytes came from the tty.
    void read_at(uint64_t real_ns);
    // The tty now runs at bit_rate. True when this ends a turnaround, its length in
    // turnaround_ns.
    bool speed_set(uint64_t real_ns, uint32_t bit_rate, uint64_t& turnaround_ns);

  private:
    // The probe goes at 19,200 bit/s and its answer comes at 9,600.
    bool awaiting_answer() const { return rate_ == 9600 && previous_ == 19200; }

    uint32_t rate_ = 0, previous_ = 0;
    bool answer_seen_ = false;
    uint64_t answer_ns_ = 0;
};

} // namespace linuxhost
