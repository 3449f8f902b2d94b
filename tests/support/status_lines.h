// What the program writes for each status it names, written out apart from the program's own
// table so that the tests can hold that table to it.
#pragma once
#include <stdint.h>

#include <string>

#include "expected_text.h"

namespace expected {

struct StatusLine {
    int16_t code;
    const char* text;
};

// Every status with a fixed message of its own (32's names a byte, below); any other status
// gets unknown_message. Status 1's line is followed by the usage text.
inline const StatusLine status_lines[] = {
    {1, "Download Aborted by User\n"},
    {3, " OK\n"},
    {4, "  ERROR(04) Unknown parameter in command line\n"},
    {5, "  ERROR(05) Non Hexidecimal number\n"},
    {6, "  ERROR(06) Syntax error in /A\n"},
    {7, "  ERROR(07) Unsupported bit rate\n"},
    {8, "  ERROR(08) Syntax error in /B\n"},
    {9, "  ERROR(09) Unsupported COM port\n"},
    {10, "  ERROR(10) Syntax error in /C\n"},
    {11, "  ERROR(11) Unsupported IRQ number\n"},
    {12, "  ERROR(12) Syntax error in /I\n"},
    {13, "  ERROR(13) Modem not responding\n"},
    {14, "  Handshake complete\n"},
    {15, "  ERROR(15) Handshake failed\n"},
    {16, "  ERROR(16) Modem platform not compatible with ZEP\n"},
    {18, "  ERROR(18) Modem target country not compatible with ZEP\n"},
    {20, "  Modem reports successful download!\n"},
    {21, "  Erasing *FLASH* memory\n"},
    {22, "  Erasure complete!\n"},
    {23, "  Looking for modem\n"},
    {24, "  ERROR(24) Modem reports bad line checksum\n"},
    {25, "  ERROR(25) Modem reports bad CRC\n"},
    {26, "  ERROR(26) Modem reports inter-gap timeout\n"},
    {27, "  ERROR(27) Modem reports block erase error\n"},
    {28, "  ERROR(28) Modem reports write error\n"},
    {29, "  ERROR(29) Modem reports bad programming voltage\n"},
    {30, "  ERROR(30) Modem code is corrupted\nProgram terminated\n"},
};

// The message of an unexpected byte from the modem, status 32, which names the byte.
inline std::string unexpected_byte_line(uint8_t byte) {
    const char* const digits = "0123456789ABCDEF";
    return std::string("  ERROR(32) Unexpected byte 0x") + digits[byte >> 4] + digits[byte & 15] +
           " from the modem\n";
}

// The message of a status that names no byte (any but 32): its own line, or the catch-all.
inline std::string status_line(int16_t code) {
    for (const StatusLine& line : status_lines)
        if (line.code == code) return line.text;
    return unknown_message;
}

// The message of any status, modem_byte the byte that an unexpected byte's message names.
inline std::string status_line(int16_t code, uint8_t modem_byte) {
    return code == 32 ? unexpected_byte_line(modem_byte) : status_line(code);
}

} // namespace expected
