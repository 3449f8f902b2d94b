#include "vpc/pit.h"

#include <cstdio>

namespace vpc {

namespace {
const uint64_t pit_hz = 1193182;
const uint64_t pit_count = 65536;
const uint32_t half_period = 32768; // clocks between two reloads in mode 3
const uint16_t control_port = 0x43;
const uint16_t channel_0 = 0x40;
const uint8_t counter_bits = 0xC0; // 0: channel 0 (3: an 8254's read-back)
const uint8_t access_bits = 0x30;  // 0: the counter latch command
} // namespace

uint64_t Pit::tick_time(uint64_t n) {
    unsigned __int128 ns = static_cast<unsigned __int128>(n) * pit_count * 1000000000ull;
    return static_cast<uint64_t>(ns / pit_hz);
}

uint16_t Pit::count_at(uint64_t ns) {
    // Clocks since the start, rounded up, so that the n-th tick's time (rounded down) lies
    // on clock n * 65536 itself.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(ns) * pit_hz + 999999999u;
    const uint64_t clocks = static_cast<uint64_t>(scaled / 1000000000u);
    return static_cast<uint16_t>(65536u - 2u * static_cast<uint32_t>(clocks % half_period));
}

uint8_t Pit::read(uint16_t port, uint64_t ns) {
    if (port != channel_0) return 0xFF; // channels 1 and 2 are not modelled
    const uint16_t count = latched_ ? latch_ : count_at(ns);
    const bool high = high_next_;
    high_next_ = !high_next_;
    if (high) latched_ = false; // both bytes read: the latch is free again
    return static_cast<uint8_t>(high ? count >> 8 : count & 0xFF);
}

std::string Pit::write(uint16_t port, uint8_t value, uint64_t ns) {
    if (port == control_port && (value & (counter_bits | access_bits)) == 0) {
        if (!latched_) {
            latched_ = true;
            latch_ = count_at(ns);
        }
        return "";
    }
    char what[64];
    std::snprintf(what, sizeof what, "the program wrote 0x%02X to the timer's port 0x%02X", value,
                  port);
    return what;
}

} // namespace vpc
