// Output of the program that several test sets compare against, written once.
#pragma once
#include <string>

namespace expected_output {

// What DOS's text mode makes of text written with printf and putchar.
inline std::string dos_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The empty row, the cursor back at its start, then all fifty blocks.
inline std::string progress_bar() {
    return "  " + std::string(50, '\xB0') + std::string(50, '\b') + std::string(50, '\xDB');
}

// A verbose run's phases of a whole download, up to the empty line after them.
inline std::string verbose_download_phases() {
    return "  Looking for modem...\n"
           "  Erasing *FLASH* memory\n"
           "  Transmitting Loader...\n"
           "  Modem Calculating CRC...\n"
           "  Waiting for modem to reset...\n"
           "  Looking for modem...\n"
           "  Erasing *FLASH* memory\n"
           "  Transmitting Modem Code...\n" +
           progress_bar() + "\n  Modem Calculating CRC...\n\n";
}

} // namespace expected_output
