/*
 * Turns a comma-separated list into lengths, then copies a byte stream out in consecutive runs of
 * those lengths. Both steps return false with a message in error when they refuse their input.
 */
#include "pieces.h"

#include <cstdlib>
#include <sstream>

namespace hex {

bool parse_piece_lengths(const std::string& text, std::vector<uint16_t>& lengths,
                         std::string& error) {
    lengths.clear();
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        char* end = nullptr;
        long value = std::strtol(item.c_str(), &end, 10);
        // An overflowing number is refused too, since strtol clamps it to a value outside the
        // range. "5,,6" fails on its empty item.
        if (item.empty() || *end != '\0' || value < 1 || value > 0xFFFF) {
            error = "piece length '" + item + "' is not a number from 1 to 65535";
            return false;
        }
        lengths.push_back(static_cast<uint16_t>(value));
    }
    if (lengths.empty()) {
        error = "no piece lengths given";
        return false;
    }
    return true;
}

bool cut_pieces(const std::vector<uint8_t>& raw, const std::vector<uint16_t>& lengths,
                std::vector<std::vector<uint8_t>>& pieces, std::string& error) {
    size_t total = 0;
    for (uint16_t length : lengths) total += length;
    // Without this match the iterators below could run past the end of raw.
    if (total != raw.size()) {
        error = "piece lengths add up to " + std::to_string(total) + " bytes, the stream has " +
                std::to_string(raw.size());
        return false;
    }
    pieces.clear();
    size_t at = 0;
    for (uint16_t length : lengths) {
        // Lengths 3,2 over five bytes give bytes 0-2 and 3-4.
        pieces.emplace_back(raw.begin() + at, raw.begin() + at + length);
        at += length;
    }
    return true;
}

} // namespace hex
