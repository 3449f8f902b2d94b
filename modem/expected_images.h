// The loader and modem code the modem expects, as raw record streams, read from the
// payload's HEX files when the program is built (expected_images_gen).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "modem_expected_images.h"

namespace modem {

extern const uint8_t expected_loader_bytes[expected_loader_size];
extern const uint8_t expected_code_bytes[expected_code_size];

// phase 1: the loader, 2: the modem code.
inline std::vector<uint8_t> expected_image(int phase) {
    return phase == 1 ? std::vector<uint8_t>(expected_loader_bytes,
                                             expected_loader_bytes + expected_loader_size)
                      : std::vector<uint8_t>(expected_code_bytes,
                                             expected_code_bytes + expected_code_size);
}

// True when `raw` is that image byte for byte.
inline bool is_expected_image(int phase, const std::vector<uint8_t>& raw) {
    const uint8_t* bytes = phase == 1 ? expected_loader_bytes : expected_code_bytes;
    const size_t size = phase == 1 ? expected_loader_size : expected_code_size;
    return raw.size() == size && std::equal(raw.begin(), raw.end(), bytes);
}

} // namespace modem
