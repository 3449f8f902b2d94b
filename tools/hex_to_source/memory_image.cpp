/*
 * Replays the records in order into a map keyed by linear address, then flattens it from the
 * lowest to the highest address; later bytes replace earlier ones and gaps become 0.
 */
#include "memory_image.h"

#include <map>

namespace hex {

std::vector<uint8_t> memory_image(const Stream& stream) {
    std::map<uint32_t, uint8_t> loaded;
    uint32_t base = 0;
    for (const Record& record : stream.records) {
        if (record.type == extended_segment_record) {
            // Segment times 16: bytes 0x12 0x34 give base 0x12340.
            base = static_cast<uint32_t>(record.data[0] << 8 | record.data[1]) * 16;
        } else if (record.type == data_record) {
            for (size_t i = 0; i < record.data.size(); ++i) {
                loaded[base + record.address + static_cast<uint32_t>(i)] = record.data[i];
            }
        }
    }
    std::vector<uint8_t> image;
    if (loaded.empty()) return image;
    const uint32_t lowest = loaded.begin()->first;
    image.resize(loaded.rbegin()->first - lowest + 1, 0);
    for (const auto& [address, value] : loaded) image[address - lowest] = value;
    return image;
}

} // namespace hex
