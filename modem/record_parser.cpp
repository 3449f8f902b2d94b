/*
 * Ends a record for RecordParser, testing its sum first and then whether its type allows its
 * length.
 */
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

RecordParser::Result RecordParser::take_checksum(uint8_t byte) {
    // Clears only the position, so sum_ and record_ still hold this record, and the next byte
    // starts a new one whatever the result.
    reset();
    if (static_cast<uint8_t>(sum_ + byte) != 0) return Result::bad_checksum;
    return length_fits_type(record_.type, record_.count) ? Result::record : Result::bad_record;
}

} // namespace modem
