#include "modem/flash_image.h"

#include <algorithm>
#include <cstring>

namespace modem {
namespace {

// Marks a run's bytes written and says how many of them were already, eight flags at a time:
// a record's run is a few words, where a call to count and one to fill cost more than the work.
uint32_t mark_written(uint8_t* flags, uint32_t run) {
    constexpr uint64_t ones = 0x0101010101010101;
    uint32_t again = 0;
    uint32_t i = 0;
    for (; i + 8 <= run; i += 8) {
        uint64_t word;
        std::memcpy(&word, flags + i, 8);
        again += static_cast<uint32_t>((word * ones) >> 56); // each flag is 0 or 1: their sum
        std::memcpy(flags + i, &ones, 8);
    }
    for (; i < run; ++i) {
        again += flags[i];
        flags[i] = 1;
    }
    return again;
}

} // namespace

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
        const uint32_t again = mark_written(written, run);
        overwrites_ += again;
        placed_ += run - again;
        std::copy(bytes, bytes + run, data);
        lowest_ = std::min(lowest_, address);
        highest_ = std::max(highest_, address + run - 1);
        address += run;
        bytes += run;
        count -= run;
    }
}

} // namespace modem
