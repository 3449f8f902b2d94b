#pragma once
#include <stdint.h>
#include <vector>

namespace modem {

// The modem's flash as the data records placed it: segment * 16 + offset, so up to 0x10FFEF.
class FlashImage {
  public:
    static constexpr uint32_t size = 0x110000;

    void place(uint32_t address, uint8_t byte);
    bool written(uint32_t address) const {
        return address < size && !mask_.empty() && mask_[address];
    }
    // 0xFF (erased flash) where nothing was written.
    uint8_t at(uint32_t address) const { return written(address) ? bytes_[address] : 0xFF; }
    uint32_t placed_count() const { return placed_; }        // distinct addresses written
    uint32_t overwrite_count() const { return overwrites_; } // writes to an address already written
    uint32_t lowest() const { return lowest_; }
    uint32_t highest() const { return highest_; }

  private:
    std::vector<uint8_t> bytes_; // allocated on the first write
    std::vector<uint8_t> mask_;
    uint32_t placed_ = 0;
    uint32_t overwrites_ = 0;
    uint32_t lowest_ = size;
    uint32_t highest_ = 0;
};

} // namespace modem
