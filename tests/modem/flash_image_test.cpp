/*
 * Places runs of bytes in a FlashImage and, in step, in a map that holds one byte per address,
 * then compares the two. Each case feeds its runs in order; the checks afterwards cover the
 * counts, the lowest and highest address, and the bytes in and around each run.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "modem/flash_image.h"

namespace {

using modem::FlashImage;

struct Span {
    uint32_t address;
    uint32_t count;
};

struct RunCase {
    const char* name;
    std::vector<Span> runs; // placed in order; the n-th byte of all of them is n & 0xFF
};

// A run placed at once, checked against the plainest model of a flash: one byte per address,
// what is past the end lost.
class PlacingARun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PlacingARun, LeavesEveryByteAndCountAsPlacedOneByOne) {
    FlashImage image;
    std::map<uint32_t, uint8_t> model;
    uint32_t overwrites = 0;
    uint32_t n = 0;
    for (const Span& run : GetParam().runs) {
        std::vector<uint8_t> bytes;
        // The counter goes on from run to run, so an overlapped address shows which run wrote
        // last: in over_what_was_written, 0x3000 gets 0 first and 36 from the third run.
        for (uint32_t i = 0; i < run.count; ++i) bytes.push_back(static_cast<uint8_t>(n++));
        image.place(run.address, bytes.data(), run.count);
        for (uint32_t i = 0; i < run.count; ++i) {
            if (run.address + i >= FlashImage::size) continue;
            // Looked up before the store, or every byte would count as an overwrite. In
            // over_what_was_written this gives 8 + 4 = 12 overwrites, with 28 addresses placed.
            overwrites += model.count(run.address + i) ? 1 : 0;
            model[run.address + i] = bytes[i];
        }
    }
    EXPECT_EQ(image.placed_count(), model.size());
    EXPECT_EQ(image.overwrite_count(), overwrites);
    if (!model.empty()) {
        EXPECT_EQ(image.lowest(), model.begin()->first);
        EXPECT_EQ(image.highest(), model.rbegin()->first);
    }
    for (const Span& run : GetParam().runs) {
        // Eight addresses on either side show a run that spills over. Below address 8 the unsigned
        // subtraction would wrap, hence the 0.
        const uint32_t from = run.address >= 8 ? run.address - 8 : 0;
        for (uint32_t a = from; a < run.address + run.count + 8; ++a) {
            const auto it = model.find(a);
            ASSERT_EQ(image.written(a), it != model.end()) << "address " << a;
            ASSERT_EQ(image.at(a), it != model.end() ? it->second : 0xFF) << "address " << a;
        }
    }
}

constexpr uint32_t top = FlashImage::size;

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacingARun,
    ::testing::Values(RunCase{"one_byte", {{0x10010, 1}}},
                      RunCase{"within_a_chunk", {{0x10010, 16}}},
                      RunCase{"across_a_chunk_boundary", {{0x10FF8, 16}}},
                      RunCase{"ending_at_a_chunk_end", {{0x20F01, 255}}},
                      RunCase{"over_two_boundaries", {{0x21FF0, 16}, {0x22F80, 255}}},
                      RunCase{"over_what_was_written", {{0x3000, 16}, {0x3008, 16}, {0x2FFC, 8}}},
                      RunCase{"below_and_above_the_first", {{0x5000, 4}, {0x4000, 4}, {0x6000, 4}}},
                      RunCase{"past_the_end_of_flash", {{top - 4, 8}, {top, 4}}},
                      RunCase{"nothing", {{0x7000, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
