// nvx.cfg is outside input: whatever bytes it holds, the reader hands out lines
// of at most 79 characters with no carriage return and no Ctrl-Z, a line feed
// only at a line's end, and together they are the file up to its first Ctrl-Z
// with the carriage returns taken out.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/script_file.h"
#include "vpc/machine.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file(reinterpret_cast<const char*>(data), size);
    vpc::Machine machine;
    machine.bind();
    machine.dos().add_file("nvx.cfg", file);

    std::string expected;
    for (char c : file) {
        if (c == 0x1A) break;
        if (c != '\r') expected += c;
    }

    require(script_open("nvx.cfg"));
    std::string lines;
    char line[80];
    while (script_read_line(line, sizeof line)) {
        size_t length = 0;
        while (length < sizeof line && line[length] != '\0') length++;
        require(length < sizeof line);
        // A NUL byte from the file ends the C string early; count what was read.
        const char* end = static_cast<const char*>(memchr(line, '\n', length));
        require(end == nullptr || end == line + length - 1);
        for (size_t i = 0; i < length; i++) require(line[i] != '\r' && line[i] != 0x1A);
        lines.append(line, length);
        if (lines.size() > expected.size()) std::abort();
    }
    script_close();
    require(machine.dos().open_files() == 0);
    // Without NUL bytes the lines are exactly the file's text.
    if (expected.find('\0') == std::string::npos) require(lines == expected);
    return 0;
}
