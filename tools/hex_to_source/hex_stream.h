// A whole HEX file checked as one record stream: every record well formed, the
// start segment address record directly before the end-of-file record, and
// nothing after that.
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "hex_record.h"

namespace hex {

struct Stream {
    std::vector<uint8_t> raw; // the records in raw byte form, in order
    std::vector<Record> records;
};

// Reads the text from in; name is used for messages. On failure returns false
// with error set to "name:line: reason".
bool read_stream(std::istream& in, const std::string& name, Stream& stream, std::string& error);

// The same for a file on disk.
bool read_stream_file(const std::string& path, Stream& stream, std::string& error);

} // namespace hex
