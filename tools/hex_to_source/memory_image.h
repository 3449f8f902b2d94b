// Where a stream's data records land: segment * 16 + address, from the lowest
// loaded byte to the highest, gaps filled with 0 (as objcopy -O binary does).
#pragma once
#include <cstdint>
#include <vector>

#include "hex_stream.h"

namespace hex {

std::vector<uint8_t> memory_image(const Stream& stream);

} // namespace hex
