#include "modem/flash_image.h"

namespace modem {

void FlashImage::place(uint32_t address, uint8_t byte) {
    if (address >= size) return;
    if (bytes_.empty()) {
        bytes_.assign(size, 0xFF);
        mask_.assign(size, 0);
    }
    if (mask_[address]) {
        ++overwrites_;
    } else {
        mask_[address] = 1;
        ++placed_;
    }
    bytes_[address] = byte;
    if (address < lowest_) lowest_ = address;
    if (address > highest_) highest_ = address;
}

} // namespace modem
