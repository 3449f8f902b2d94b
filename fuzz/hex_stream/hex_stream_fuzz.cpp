// The payload's HEX files are the build's input: any text is either converted
// into records whose raw form adds up, or refused with "name:line: reason".
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "hex_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    hex::Stream stream;
    std::string error;
    if (!hex::read_stream(in, "fuzz.hex", stream, error)) {
        if (error.rfind("fuzz.hex:", 0) != 0) std::abort();
        return 0;
    }
    size_t total = 0;
    for (const hex::Record& record : stream.records) total += 5 + record.data.size();
    if (total != stream.raw.size()) std::abort();
    return 0;
}
