#pragma once
#include <stdint.h>

namespace modem {

// One raw record as it came off the line: count, address (high byte first), type, data,
// checksum, with no framing characters.
struct RawRecord {
    uint8_t count = 0;
    uint16_t address = 0;
    uint8_t type = 0;
    uint8_t data[255] = {};
};

enum class RecordType : uint8_t { data = 0, end_of_file = 1, segment = 2, start_segment = 3 };

// Takes a raw record stream one byte at a time; a record may be cut anywhere.
class RecordParser {
  public:
    enum class Result : uint8_t {
        more,         // the record is not complete yet
        record,       // record() holds a well-formed record
        bad_checksum, // the bytes of the record do not sum to 0
        bad_record,   // checksum holds but the type or its length is not one we take
    };

    Result feed(uint8_t byte) {
        if (at_checksum()) return take_checksum(byte);
        take(byte);
        return Result::more;
    }
    // Whether the next byte ends the record. Until then take(byte) is all that feed(byte) does.
    bool at_checksum() const { return position_ == checksum_at_; }
    void take(uint8_t byte) {
        const uint16_t at = position_++;
        if (at >= header_bytes) { // a data byte, most of any record
            record_.data[at - header_bytes] = byte;
            sum_ = static_cast<uint8_t>(sum_ + byte);
            return;
        }
        take_header(at, byte);
    }
    void reset() {
        position_ = 0;
        checksum_at_ = unknown;
    }
    bool mid_record() const { return position_ != 0; }
    const RawRecord& record() const { return record_; }

  private:
    static constexpr uint16_t header_bytes = 4; // count, address (2), type

    static constexpr uint16_t unknown = 0xFFFF; // where the checksum is, until the header is in

    void take_header(uint16_t at, uint8_t byte) {
        sum_ = static_cast<uint8_t>(at == 0 ? byte : sum_ + byte);
        switch (at) {
        case 0:
            record_.count = byte;
            return;
        case 1:
            record_.address = static_cast<uint16_t>(byte << 8);
            return;
        case 2:
            record_.address = static_cast<uint16_t>(record_.address | byte);
            return;
        default:
            record_.type = byte;
            checksum_at_ = static_cast<uint16_t>(header_bytes + record_.count);
            return;
        }
    }
    Result take_checksum(uint8_t byte);

    RawRecord record_;
    uint16_t position_ = 0; // index of the next byte within the record
    uint16_t checksum_at_ = unknown;
    uint8_t sum_ = 0;
};

} // namespace modem
