#include "modem/flash_image.h"

#include <algorithm>

namespace modem {

std::vector<uint8_t>& FlashImage::chunk_for(uint32_t address) {
    if (chunks_.empty()) chunks_.resize(size / chunk_size);
    std::vector<uint8_t>& chunk = chunks_[address / chunk_size];
    if (chunk.empty()) {
        chunk.assign(2 * chunk_size, 0xFF);
        std::fill(chunk.begin() + chunk_size, chunk.end(), 0);
    }
    return chunk;
}

// A run at a time within a chunk: a data record's bytes are consecutive, so each is one run,
// or two where it crosses into the next chunk.
void FlashImage::place(uint32_t address, const uint8_t* bytes, uint32_t count) {
    while (count != 0 && address < size) {
        const uint32_t offset = address % chunk_size;
        const uint32_t run = std::min(count, chunk_size - offset);
        uint8_t* const data = chunk_for(address).data() + offset;
        uint8_t* const written = data + chunk_size;
        const uint32_t again = static_cast<uint32_t>(std::count(written, written + run, 1));
        overwrites_ += again;
        placed_ += run - again;
        std::fill(written, written + run, 1);
        std::copy(bytes, bytes + run, data);
        lowest_ = std::min(lowest_, address);
        highest_ = std::max(highest_, address + run - 1);
        address += run;
        bytes += run;
        count -= run;
    }
}

} // namespace modem
