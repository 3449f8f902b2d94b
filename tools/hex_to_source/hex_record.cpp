/*
 * Turns one HEX line into a Record, testing the text first and its meaning after: start mark and
 * digits, then the count byte, the checksum and last the rules of the record's type. The first
 * check that fails sets reason and ends the parse. The Record is left untouched until the checksum
 * has passed, but is already filled when check_fields refuses it.
 */
#include "hex_record.h"

#include <cstdio>

namespace hex {
namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string byte_text(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// The data length each non-data type must have; -1 for data records.
int fixed_length(uint8_t type) {
    switch (type) {
    case end_of_file_record:
        return 0;
    case extended_segment_record:
        return 2;
    case start_segment_record:
        return 4;
    default:
        return -1;
    }
}

bool check_fields(const Record& record, std::string& reason) {
    const size_t n = record.data.size();
    if (record.type > start_segment_record) {
        reason = "unknown record type " + byte_text(record.type);
        return false;
    }
    if (record.type == data_record) {
        if (n < 1 || n > 16) {
            reason = "data record must hold 1 to 16 bytes";
            return false;
        }
        // The sum is wider than 16 bits and cannot wrap: 0xFFF0 with 16 bytes ends at 0x10000 and
        // passes, 0xFFF1 is refused.
        if (record.address + n > 0x10000) {
            reason = "data record runs past the end of its segment";
            return false;
        }
        return true;
    }
    // The type is 1 to 3 here, so fixed_length does not give -1.
    if (static_cast<int>(n) != fixed_length(record.type)) {
        reason = "record type " + byte_text(record.type) + " must hold " +
                 std::to_string(fixed_length(record.type)) + " data bytes";
        return false;
    }
    if (record.address != 0) {
        reason = "address must be 0 in a record of type " + byte_text(record.type);
        return false;
    }
    return true;
}

} // namespace

bool parse_record(const std::string& line, Record& record, std::string& reason) {
    if (line.empty() || line[0] != ':') {
        reason = "record does not start with ':'";
        return false;
    }
    std::vector<uint8_t> raw;
    const size_t digits = line.size() - 1;
    for (size_t i = 1; i < line.size(); ++i) {
        if (digit_value(line[i]) < 0) {
            reason = "bad hex digit at column " + std::to_string(i + 1);
            return false;
        }
    }
    if (digits % 2 != 0) {
        reason = "odd number of hex digits";
        return false;
    }
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        raw.push_back(static_cast<uint8_t>(digit_value(line[i]) * 16 + digit_value(line[i + 1])));
    }
    // Count, two address bytes, type and checksum make 5, the size of a record without data; the
    // indexing below relies on it.
    if (raw.size() < 5) {
        reason = "record too short";
        return false;
    }
    if (raw.size() != 5u + raw[0]) {
        reason = "count " + std::to_string(raw[0]) + " does not match the " +
                 std::to_string(raw.size() - 5) + " data bytes present";
        return false;
    }
    uint8_t sum = 0;
    for (uint8_t b : raw) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) {
        // The last byte less the surplus makes the sum zero: with 0x05 read and a sum of 0x10 the
        // difference is -11, which byte_text masks to 0xF5.
        reason =
            "bad checksum " + byte_text(raw.back()) + ", expected " + byte_text(raw.back() - sum);
        return false;
    }
    record.address = static_cast<uint16_t>(raw[1] << 8 | raw[2]);
    record.type = raw[3];
    record.data.assign(raw.begin() + 4, raw.end() - 1);
    record.raw = raw;
    return check_fields(record, reason);
}

} // namespace hex
