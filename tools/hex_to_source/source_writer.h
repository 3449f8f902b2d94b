// Writes the C++ source that carries the payload into the program.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace hex {

struct PayloadSource {
    std::vector<uint8_t> loader;
    std::vector<std::vector<uint8_t>> code_pieces;
    uint16_t expected_crc = 0;
    std::string origin; // names of the HEX files, for the header comment
};

void write_payload_source(std::ostream& out, const PayloadSource& payload);

} // namespace hex
