/*
 * Checks the CRC-16 functions against one known result and against a shift-and-xor loop for all
 * 256 byte values from four starting values.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "modem/crc16.h"

namespace {

TEST(Crc16, CheckValueAndEmptyInput) {
    const char* text = "123456789";
    EXPECT_EQ(modem::crc16(reinterpret_cast<const uint8_t*>(text), std::strlen(text)), 0x6F91);
    // With zero length a null pointer must do, and the start value 0xFFFF comes back unchanged.
    EXPECT_EQ(modem::crc16(nullptr, 0), 0xFFFF);
}

TEST(Crc16, MatchesTheBitwiseDefinitionForEveryByte) {
    for (unsigned start : {0xFFFFu, 0x0000u, 0x1234u, 0x8408u}) {
        for (unsigned b = 0; b < 256; ++b) {
            uint16_t c = static_cast<uint16_t>(start ^ b);
            for (int i = 0; i < 8; ++i)
                c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0x8408) : c >> 1;
            ASSERT_EQ(modem::crc16_update(static_cast<uint16_t>(start), static_cast<uint8_t>(b)), c)
                << "start " << start << " byte " << b;
        }
    }
}

} // namespace
