// Real time as the tty line sees it: a reading and a wait. A seam of its own, so that tests
// run the line's waits in a time of their own.
#pragma once
#include <stdint.h>

namespace linuxhost {

class LineTime {
  public:
    virtual ~LineTime() = default;
    virtual uint64_t now_ns() = 0;
    // Returns once now_ns() has reached at_ns (at once if it has).
    virtual void sleep_until(uint64_t at_ns) = 0;
};

// The monotonic clock.
class MonotonicLineTime : public LineTime {
  public:
    uint64_t now_ns() override;
    void sleep_until(uint64_t at_ns) override;
};

} // namespace linuxhost
