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
        // A data byte, most of any record: no header field to fill, not yet the checksum.
        const uint16_t data_index = static_cast<uint16_t>(position_ - header_bytes);
        if (position_ >= header_bytes && data_index < record_.count) {
            record_.data[data_index] = byte;
            ++position_;
            sum_ = static_cast<uint8_t>(sum_ + byte);
            return Result::more;
        }
        return feed_framing(byte);
    }
    void reset() { position_ = 0; }
    bool mid_record() const { return position_ != 0; }
    const RawRecord& record() const { return record_; }

  private:
    static constexpr uint16_t header_bytes = 4; // count, address (2), type

    // A byte that feed() did not take as data: one of the header or the checksum.
    Result feed_framing(uint8_t byte);

    RawRecord record_;
    uint16_t position_ = 0; // index of the next byte within the record
    uint8_t sum_ = 0;
};

} // namespace modem
