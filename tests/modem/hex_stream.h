#pragma once
// Builds raw record streams (count, address, type, data, checksum) for the modem to take.
#include <stdint.h>

#include <cstdio>
#include <string>
#include <vector>

#include "modem/crc16.h"

namespace modem_test {

// The modem option that makes it expect `stream` as its loader (key "loader_crc") or its
// modem code ("code_crc") in place of the carried image, which it expects by default.
inline std::string expecting(const char* key, const std::vector<uint8_t>& stream) {
    char text[32];
    std::snprintf(text, sizeof text, "%s=0x%04X", key, modem::crc16(stream.data(), stream.size()));
    return text;
}

// Two option texts as one; either may be empty.
inline std::string joined(const std::string& first, const std::string& second) {
    return first.empty() || second.empty() ? first + second : first + "," + second;
}

class HexStream {
  public:
    HexStream& record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
        const size_t first = bytes.size();
        bytes.push_back(static_cast<uint8_t>(data.size()));
        bytes.push_back(static_cast<uint8_t>(address >> 8));
        bytes.push_back(static_cast<uint8_t>(address));
        bytes.push_back(type);
        bytes.insert(bytes.end(), data.begin(), data.end());
        uint8_t sum = 0;
        for (size_t i = first; i < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        bytes.push_back(static_cast<uint8_t>(-sum));
        return *this;
    }
    HexStream& data(uint16_t address, const std::vector<uint8_t>& d) {
        return record(0, address, d);
    }
    HexStream& segment(uint16_t s) {
        return record(2, 0, {static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)});
    }
    HexStream& start(uint16_t cs, uint16_t ip) {
        return record(3, 0,
                      {static_cast<uint8_t>(cs >> 8), static_cast<uint8_t>(cs),
                       static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip)});
    }
    HexStream& end() { return record(1, 0, {}); }

    std::vector<uint8_t> bytes;
};

// A stream of about `size` bytes: 16-byte data records through consecutive 64 KB segments,
// starting at segment `first_segment`, then a start address and the end-of-file record.
// The data byte at linear address a is (a * 7 + a / 256) & 0xFF.
inline uint8_t image_byte(uint32_t address) {
    return static_cast<uint8_t>(address * 7 + address / 256);
}

inline std::vector<uint8_t> make_image(size_t size, uint16_t first_segment = 0x1000) {
    HexStream s;
    uint32_t linear = uint32_t{first_segment} * 16;
    while (s.bytes.size() + 21 + 10 + 5 < size) {
        if ((linear & 0xFFFF) == 0 || s.bytes.empty())
            s.segment(static_cast<uint16_t>((linear >> 4) & 0xF000));
        std::vector<uint8_t> d(16);
        for (uint32_t i = 0; i < 16; ++i) d[i] = image_byte(linear + i);
        s.data(static_cast<uint16_t>(linear & 0xFFFF), d);
        linear += 16;
    }
    s.start(first_segment, 0x0100);
    s.end();
    return s.bytes;
}

} // namespace modem_test
