// The real clock of the Linux machines: monotonic, in nanoseconds.
#pragma once
#include <stdint.h>

namespace linuxhost {

uint64_t monotonic_ns();

} // namespace linuxhost
