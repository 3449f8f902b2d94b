// The PIT's channel 0 at the BIOS rate and the BIOS timer interrupt.
#include "vpc/machine.h"

namespace vpc {

namespace {
const uint64_t pit_hz = 1193182;
const uint64_t pit_count = 65536;
const uint32_t ticks_per_day = 0x1800B0;
} // namespace

// The n-th tick, exactly: n * 65536 / 1193182 seconds, rounded down to a nanosecond.
uint64_t Machine::tick_time(uint64_t n) const {
    unsigned __int128 ns = static_cast<unsigned __int128>(n) * pit_count * 1000000000ull;
    return static_cast<uint64_t>(ns / pit_hz);
}

void Machine::bios_timer_interrupt() {
    advance(config_.bios_tick_cost_ns);
    if (++bios_ticks_ >= ticks_per_day) bios_ticks_ = 0;
    invoke(ivt_[0x1C]);
    pic_.end_of_interrupt();
}

} // namespace vpc
