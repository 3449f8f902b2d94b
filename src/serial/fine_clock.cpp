#include "serial/fine_clock.h"

#include "platform/hardware.h"
#include "serial/port_settings.h"

// The BIOS runs the timer's channel 0 in mode 3 with a count of 65536, and nothing here changes
// that: the count starts at 65536 (read as 0), steps down by 2 on every clock, and runs down
// twice per tick. So a count gives the position within a half tick and no more. The clock adds
// up how far that position moved since the last reading, modulo the half tick: it never runs
// ahead of true time, so the difference of two readings is at most the time between them, and
// exactly that while no two successive readings lie half a tick (27 ms) or more apart. Whole
// ticks from the tick count would mend a longer gap, but they could also make a difference
// across it larger than the time it spans, which a rule that must never accept too soon cannot
// have.

namespace {

const uint16_t timer_control = 0x43;
const uint16_t timer_channel_0 = 0x40;
const uint8_t latch_channel_0 = 0x00; // counter 0, latch: the next two reads give low, high
const uint16_t half_tick_mask = 0x7FFF;

uint16_t last_position = 0;
FineTime clock_value = 0;

} // namespace

FineTime fine_clock_read() {
    io_write(timer_control, latch_channel_0);
    uint8_t low = io_read(timer_channel_0);
    uint8_t high = io_read(timer_channel_0);
    uint16_t count = static_cast<uint16_t>(high << 8 | low);
    // Clocks since the count was last reloaded.
    uint16_t position = static_cast<uint16_t>(static_cast<uint16_t>(0u - count) >> 1);
    clock_value += static_cast<uint16_t>(position - last_position) & half_tick_mask;
    last_position = position;
    return clock_value;
}

FineTime fine_clock_now() {
    bool were_on = interrupts_off();
    FineTime now = fine_clock_read();
    interrupts_restore(were_on);
    return now;
}

int32_t fine_elapsed(FineTime from, FineTime to) {
    return static_cast<int32_t>(to - from);
}

uint16_t fine_clocks_per_character() {
    // 10 bits of 1 / (115200 / divisor) s at 1,193,182 clocks a second.
    const uint32_t clocks = static_cast<uint32_t>(PortSettings.divisor) * 1193182u;
    return static_cast<uint16_t>((clocks + 11519u) / 11520u);
}

void fine_clock_init() {
    last_position = 0;
    clock_value = 0;
}
