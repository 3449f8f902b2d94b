// One Intel HEX text line, checked and turned into its raw bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hex {

enum RecordType : uint8_t {
    data_record = 0x00,
    end_of_file_record = 0x01,
    extended_segment_record = 0x02,
    start_segment_record = 0x03,
};

struct Record {
    uint16_t address = 0;
    uint8_t type = 0;
    std::vector<uint8_t> data;
    std::vector<uint8_t> raw; // count, address, type, data, checksum
};

// Parses one line (without its line end). On failure returns false and says
// why in reason.
bool parse_record(const std::string& line, Record& record, std::string& reason);

} // namespace hex
