// Lets a test point the CodeImage's pieces at its own bytes and puts the
// carried table back afterwards, with the accumulator at its start value.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "payload/crc.h"
#include "payload/payload.h"

class CodeImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (uint16_t p = 0; p < image_piece_count; ++p) carried_[p] = CodeImage[p];
        crc_init();
    }
    void TearDown() override {
        for (uint16_t p = 0; p < image_piece_count; ++p) CodeImage[p] = carried_[p];
        crc_init();
    }

    // The carried logical stream, read through the pieces as every consumer does.
    static std::vector<uint8_t> carried_stream() {
        std::vector<uint8_t> stream;
        for (uint16_t p = 0; p < image_piece_count; ++p) {
            for (uint16_t i = 0; i < CodeImage[p].length; ++i) {
                stream.push_back(payload_byte(CodeImage[p].start, i));
            }
        }
        return stream;
    }

    // Points the six pieces at consecutive stretches of bytes.
    static void cut_into_pieces(const std::vector<uint8_t>& bytes,
                                const std::vector<uint16_t>& lengths) {
        ASSERT_EQ(lengths.size(), image_piece_count);
        size_t at = 0;
        for (uint16_t p = 0; p < image_piece_count; ++p) {
            CodeImage[p] = ImagePiece{bytes.data() + at, lengths[p]};
            at += lengths[p];
        }
        ASSERT_EQ(at, bytes.size());
    }

    static uint16_t fresh_check() {
        crc_init();
        return check_image();
    }

  private:
    ImagePiece carried_[image_piece_count];
};
