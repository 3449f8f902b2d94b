// Cutting a stream into the stored pieces at given lengths.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hex {

// Parses "59950,60005,..." into lengths. Each must be 1 to 65,535.
bool parse_piece_lengths(const std::string& text, std::vector<uint16_t>& lengths,
                         std::string& error);

// Cuts raw into pieces of the given lengths, which must add up to its size.
bool cut_pieces(const std::vector<uint8_t>& raw, const std::vector<uint16_t>& lengths,
                std::vector<std::vector<uint8_t>>& pieces, std::string& error);

} // namespace hex
