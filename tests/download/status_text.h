// The final lines the program shows for the statuses a download can end with.
#pragma once
#include <stdint.h>

#include <string>

namespace download {

inline std::string final_message(int16_t status) {
    switch (status) {
    case 13:
        return "  ERROR(13) Modem not responding\n";
    case 15:
        return "  ERROR(15) Handshake failed\n";
    case 16:
        return "  ERROR(16) Modem platform not compatible with ZEP\n";
    case 18:
        return "  ERROR(18) Modem target country not compatible with ZEP\n";
    case 20:
        return "  Modem reports successful download!\n";
    case 21:
        return "  Erasing *FLASH* memory\n";
    case 22:
        return "  Erasure complete!\n";
    case 23:
        return "  Looking for modem\n";
    case 24:
        return "  ERROR(24) Modem reports bad line checksum\n";
    case 25:
        return "  ERROR(25) Modem reports bad CRC\n";
    case 26:
        return "  ERROR(26) Modem reports inter-gap timeout\n";
    case 27:
        return "  ERROR(27) Modem reports block erase error\n";
    case 28:
        return "  ERROR(28) Modem reports write error\n";
    case 29:
        return "  ERROR(29) Modem reports bad programming voltage\n";
    default:
        return "  ERROR(31) Unknown message encountered\n\n";
    }
}

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace download
