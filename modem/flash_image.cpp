#include "modem/flash_image.h"

#include <algorithm>

namespace modem {

void FlashImage::place(uint32_t address, uint8_t byte) {
    if (address >= size) return;
    if (chunks_.empty()) chunks_.resize(size / chunk_size);
    std::vector<uint8_t>& chunk = chunks_[address / chunk_size];
    if (chunk.empty()) {
        chunk.assign(2 * chunk_size, 0xFF);
        std::fill(chunk.begin() + chunk_size, chunk.end(), 0);
    }
    const uint32_t offset = address % chunk_size;
    if (chunk[chunk_size + offset]) {
        ++overwrites_;
    } else {
        chunk[chunk_size + offset] = 1;
        ++placed_;
    }
    chunk[offset] = byte;
    if (address < lowest_) lowest_ = address;
    if (address > highest_) highest_ = address;
}

} // namespace modem
