#include "vpc/pit.h"

namespace vpc {

namespace {
const uint64_t pit_hz = 1193182;
const uint64_t pit_count = 65536;
} // namespace

uint64_t Pit::tick_time(uint64_t n) {
    unsigned __int128 ns = static_cast<unsigned __int128>(n) * pit_count * 1000000000ull;
    return static_cast<uint64_t>(ns / pit_hz);
}

} // namespace vpc
