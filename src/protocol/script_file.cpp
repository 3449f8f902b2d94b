/*
 * Hands out a text file line by line from one static record, so a single file can be open at a
 * time. script_open resets the record, script_read_line builds each line from bytes that next_byte
 * takes out of a 128-byte buffer, and script_close ends the reading.
 */
#include "protocol/script_file.h"

#include "platform/dos.h"

namespace {

const uint8_t carriage_return = 0x0D;
const uint8_t end_of_file_mark = 0x1A;

struct ScriptFile {
    int16_t handle;
    uint8_t buffer[128];
    int16_t used;
    int16_t next;
    bool at_end;
};

ScriptFile script = {-1, {}, 0, 0, true};

// The next byte of the file; false at the end, at Ctrl-Z or on a read error.
bool next_byte(uint8_t& b) {
    for (;;) {
        if (script.at_end) return false;
        if (script.next == script.used) {
            script.used = dos_read(script.handle, script.buffer, sizeof script.buffer);
            script.next = 0;
            if (script.used <= 0) {
                script.used = 0;
                script.at_end = true;
                return false;
            }
        }
        b = script.buffer[script.next++];
        if (b == end_of_file_mark) {
            // Stays set until the next script_open, so bytes left in the buffer after the mark are
            // not returned.
            script.at_end = true;
            return false;
        }
        if (b != carriage_return) return true;
    }
}

} // namespace

bool script_open(const char* name) {
    script.handle = dos_open_read(name);
    script.used = 0;
    script.next = 0;
    script.at_end = script.handle < 0;
    return script.handle >= 0;
}

bool script_read_line(char* line, uint16_t size) {
    uint16_t count = 0;
    uint8_t b;
    // The room test comes first, so a full line takes no byte from the file: with size 4, "abcde"
    // comes as "abc", then "de".
    while (count + 1 < size && next_byte(b)) {
        line[count++] = static_cast<char>(b);
        if (b == '\n') break;
    }
    line[count] = '\0';
    return count > 0;
}

void script_close() {
    if (script.handle >= 0) dos_close(script.handle);
    script.handle = -1;
    script.at_end = true;
}
