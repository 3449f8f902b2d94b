#pragma once
#include <stdint.h>
#include <vector>

namespace modem {

// The modem's flash as the data records placed it: segment * 16 + offset, so up to 0x10FFEF.
class FlashImage {
  public:
    static constexpr uint32_t size = 0x110000;

    void place(uint32_t address, uint8_t byte) { place(address, &byte, 1); }
    // `count` bytes at consecutive addresses from `address`, as placing each in turn would.
    void place(uint32_t address, const uint8_t* bytes, uint32_t count);
    bool written(uint32_t address) const {
        if (address >= size || chunks_.empty()) return false;
        const std::vector<uint8_t>& chunk = chunks_[address / chunk_size];
        return !chunk.empty() && chunk[chunk_size + address % chunk_size];
    }
    // 0xFF (erased flash) where nothing was written.
    uint8_t at(uint32_t address) const {
        return written(address) ? chunks_[address / chunk_size][address % chunk_size] : 0xFF;
    }
    uint32_t placed_count() const { return placed_; }        // distinct addresses written
    uint32_t overwrite_count() const { return overwrites_; } // writes to an address already written
    uint32_t lowest() const { return lowest_; }
    uint32_t highest() const { return highest_; }

  private:
    // Kept in chunks made on their first write, so that an image costs what was written
    // (a run writes a few hundred kilobytes of the megabyte), not the whole flash.
    static constexpr uint32_t chunk_size = 4096;
    // Each chunk: its bytes, then one flag per byte saying whether it was written.
    std::vector<std::vector<uint8_t>> chunks_;

    // The chunk that holds address, made erased and unwritten on first use.
    std::vector<uint8_t>& chunk_for(uint32_t address);
    uint32_t placed_ = 0;
    uint32_t overwrites_ = 0;
    uint32_t lowest_ = size;
    uint32_t highest_ = 0;
};

} // namespace modem
