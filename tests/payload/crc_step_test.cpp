/*
 * Checks crc_update, the program's shortened CRC step, against a known check value and against the
 * bitwise reference. The step works on the global crc_accumulator, so the fixture resets it around
 * each test, and a test may set it directly to start from any state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crc_reference.h"
#include "payload/crc.h"

namespace {

class CrcStep : public ::testing::Test {
  protected:
    void SetUp() override { crc_init(); }
    void TearDown() override { crc_init(); }
};

TEST_F(CrcStep, CheckValueOf123456789) {
    const char* check = "123456789";
    for (size_t i = 0; i < std::strlen(check); ++i) crc_update(static_cast<uint8_t>(check[i]));
    EXPECT_EQ(crc_accumulator, 0x6F91);
}

TEST_F(CrcStep, InitRestoresProgramStartValue) {
    crc_update(0x5A);
    // The accumulator must have left 0xFFFF, or the check after crc_init would prove nothing.
    ASSERT_NE(crc_accumulator, 0xFFFF);
    crc_init();
    EXPECT_EQ(crc_accumulator, 0xFFFF);
}

TEST_F(CrcStep, MatchesBitwiseDefinitionForEveryAccumulatorAndByte) {
    uint32_t mismatches = 0;
    uint32_t first_accumulator = 0, first_byte = 0;
    // All 65536 * 256 = 16777216 pairs are tried. The counters are 32 bits wide because a uint16_t
    // would wrap at 0xFFFF and never end the loop.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        for (uint32_t b = 0; b <= 0xFF; ++b) {
            crc_accumulator = static_cast<uint16_t>(c);
            crc_update(static_cast<uint8_t>(b));
            if (crc_accumulator !=
                bitwise_crc_step(static_cast<uint16_t>(c), static_cast<uint8_t>(b))) {
                // Mismatches are counted and only the first pair is kept, so a broken step gives
                // one message instead of millions.
                if (mismatches++ == 0) first_accumulator = c, first_byte = b;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first at accumulator 0x" << std::hex << first_accumulator
                              << ", byte 0x" << first_byte;
}

} // namespace
