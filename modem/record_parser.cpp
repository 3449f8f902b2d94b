#include "modem/record_parser.h"

namespace modem {
namespace {

bool length_fits_type(uint8_t type, uint8_t count) {
    switch (static_cast<RecordType>(type)) {
    case RecordType::data:
        return count >= 1;
    case RecordType::end_of_file:
        return count == 0;
    case RecordType::segment:
        return count == 2;
    case RecordType::start_segment:
        return count == 4;
    }
    return false;
}

} // namespace

RecordParser::Result RecordParser::feed_framing(uint8_t byte) {
    const uint16_t at = position_++;
    if (at == 0) sum_ = 0;
    sum_ = static_cast<uint8_t>(sum_ + byte);
    switch (at) {
    case 0:
        record_.count = byte;
        return Result::more;
    case 1:
        record_.address = static_cast<uint16_t>(byte << 8);
        return Result::more;
    case 2:
        record_.address = static_cast<uint16_t>(record_.address | byte);
        return Result::more;
    case 3:
        record_.type = byte;
        return Result::more;
    default:
        break;
    }
    position_ = 0; // past the header and the data: this was the checksum byte
    if (sum_ != 0) return Result::bad_checksum;
    return length_fits_type(record_.type, record_.count) ? Result::record : Result::bad_record;
}

} // namespace modem
