// The modem counts its time in nanoseconds, as its link does.
#pragma once
#include <stdint.h>

namespace modem {

constexpr uint64_t ms(uint32_t value) {
    return uint64_t{value} * 1'000'000ULL;
}

} // namespace modem
