/*
 * Checks that check_image takes the CRC over all the pieces of CodeImage as one stream, wherever
 * the cuts fall. The expected value is expected_crc for the carried bytes, or the bitwise
 * reference for others. Tests point the global piece table at their own vectors, and the fixture
 * puts the carried table back afterwards. The pieces hold plain pointers, so a vector must keep
 * its storage while it is checked, and a byte changed in it is seen by the next check. fresh_check
 * resets the accumulator first; check_image alone does not.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "code_image_fixture.h"
#include "crc_reference.h"

namespace {

TEST_F(CodeImageTest, IntactImageGivesExpectedCrc) {
    EXPECT_EQ(fresh_check(), expected_crc);
    // The same stream by the reference step: if this holds and the line above fails, look at the
    // walk or the shortened step, not at the carried bytes.
    EXPECT_EQ(bitwise_crc(carried_stream()), expected_crc);
}

TEST_F(CodeImageTest, WalkGoesOnFromTheAccumulatorAsItStands) {
    crc_accumulator = 0x1234;
    // Calls check_image directly, since fresh_check would put the accumulator back to 0xFFFF.
    EXPECT_EQ(check_image(), bitwise_crc(carried_stream(), 0x1234));
}

TEST_F(CodeImageTest, NoBytesLeaveTheStartValue) {
    std::vector<uint8_t> nothing;
    // An empty vector need not have a readable address, so the walk must test a piece's length
    // before it reads.
    cut_into_pieces(nothing, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(fresh_check(), 0xFFFF);
}

// Places next to the ends of every piece and in its middle, where an
// off-by-one in the walk would show.
std::vector<size_t> sample_positions() {
    // Positions count from the start of the whole stream. With a first piece of 59950 bytes they
    // are 0, 1, 29975, 59948 and 59949, and the second piece goes on from 59950. Each piece must
    // have at least two bytes, or length - 2 would wrap.
    std::vector<size_t> positions;
    size_t start = 0;
    for (uint16_t p = 0; p < image_piece_count; ++p) {
        const size_t length = CodeImage[p].length;
        for (size_t offset : {size_t{0}, size_t{1}, length / 2, length - 2, length - 1}) {
            positions.push_back(start + offset);
        }
        start += length;
    }
    return positions;
}

TEST_F(CodeImageTest, OneChangedByteInAnyPieceIsDetected) {
    std::vector<uint8_t> stream = carried_stream();
    std::vector<uint16_t> lengths;
    for (uint16_t p = 0; p < image_piece_count; ++p) lengths.push_back(CodeImage[p].length);
    const std::vector<size_t> positions = sample_positions();
    cut_into_pieces(stream, lengths);
    for (size_t position : positions) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << position << " xor " << int(flip));
            // The same xor is applied again after the check, so exactly one byte differs at a
            // time.
            stream[position] ^= flip;
            EXPECT_NE(fresh_check(), expected_crc);
            stream[position] ^= flip;
        }
    }
    // Shows that every flip was undone and that the copy, cut as the carried image is, gives the
    // carried value.
    EXPECT_EQ(fresh_check(), expected_crc);
}

TEST_F(CodeImageTest, EveryOtherValueOfOneByteIsDetected) {
    // The first 600 bytes of the stream, cut in six: a CRC-16 tells apart all
    // 256 values of any one byte, so each of the 255 changes must show.
    std::vector<uint8_t> stream = carried_stream();
    // Four positions with 255 changes each make 1020 walks, which the short stream keeps cheap.
    // Its CRC is not expected_crc, so the intact value is taken first.
    stream.resize(600);
    cut_into_pieces(stream, {100, 100, 100, 100, 100, 100});
    const uint16_t intact = fresh_check();
    // Both ends of the stream, and 99 and 100 on either side of the first cut.
    for (size_t position : {size_t{0}, size_t{99}, size_t{100}, size_t{599}}) {
        const uint8_t original = stream[position];
        int undetected = 0;
        for (int value = 0; value < 256; ++value) {
            if (value == original) continue;
            stream[position] = static_cast<uint8_t>(value);
            if (fresh_check() == intact) ++undetected;
        }
        stream[position] = original;
        EXPECT_EQ(undetected, 0) << "at byte " << position;
    }
}

TEST_F(CodeImageTest, SameStreamCutElsewhereGivesSameValue) {
    const std::vector<uint8_t> stream = carried_stream();
    // Each row adds up to the 324061 bytes of the stream; the first is 4 * 65535 + 61920 + 1.
    // One-byte pieces stand last and first, next to pieces of the greatest length a uint16_t
    // holds.
    const std::vector<std::vector<uint16_t>> cuts = {
        {65535, 65535, 65535, 65535, 61920, 1},
        {1, 65535, 65535, 65535, 65535, 61920},
        {54011, 54010, 54010, 54010, 54010, 54010},
        {59957, 59998, 60005, 60012, 60000, 24089},
    };
    for (const std::vector<uint16_t>& lengths : cuts) {
        SCOPED_TRACE(testing::Message() << "first piece " << lengths[0]);
        // Ends the test on a wrong sum. The same check inside cut_into_pieces would only leave
        // that helper, and the walk would go on with the table as it was set.
        ASSERT_EQ(std::accumulate(lengths.begin(), lengths.end(), size_t{0}), stream.size());
        cut_into_pieces(stream, lengths);
        EXPECT_EQ(fresh_check(), expected_crc);
    }
}

// At 65535 a 16-bit index has no room to spare: one step further it wraps to 0. The long piece is
// tried first and last, to show that the walk both leaves it and ends with it.
TEST_F(CodeImageTest, PieceOf65535BytesIsWalkedWhole) {
    std::vector<uint8_t> bytes(65535 + 5);
    uint32_t state = 12345;
    // The fixed start value gives the same bytes on every run.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const std::vector<std::vector<uint16_t>> cuts = {
        {65535, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 65535},
    };
    for (const std::vector<uint16_t>& lengths : cuts) {
        SCOPED_TRACE(testing::Message() << "long piece first: " << (lengths[0] == 65535));
        cut_into_pieces(bytes, lengths);
        EXPECT_EQ(fresh_check(), bitwise_crc(bytes));
    }
}

// The LoaderImage sits in read-only memory; open its pages for writing while
// one test changes it.
class WritableLoader {
  public:
    // mprotect works on whole pages, so the range is widened at both ends; the mask needs a page
    // size that is a power of two. With 4096-byte pages and an image of 6187 bytes at 0x5F00, the
    // start goes down to 0x5000, the end 0x772B up to 0x8000, and the size is 0x3000.
    WritableLoader() {
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t first = reinterpret_cast<uintptr_t>(LoaderImage);
        begin_ = first & ~(page - 1);
        size_ = ((first + loader_image_length + page - 1) & ~(page - 1)) - begin_;
        ok_ = mprotect(reinterpret_cast<void*>(begin_), size_, PROT_READ | PROT_WRITE) == 0;
    }
    ~WritableLoader() { mprotect(reinterpret_cast<void*>(begin_), size_, PROT_READ); }
    bool ok() const { return ok_; }
    static volatile uint8_t& byte(size_t i) {
        return const_cast<volatile uint8_t&>(LoaderImage[i]);
    }

  private:
    uintptr_t begin_ = 0;
    size_t size_ = 0;
    bool ok_ = false;
};

TEST_F(CodeImageTest, ChangedLoaderImageLeavesCheckUnchanged) {
    WritableLoader loader;
    // Must come before the first write, which would crash the test if the pages were still
    // read-only.
    ASSERT_TRUE(loader.ok());
    const std::vector<size_t> positions = {0, size_t{loader_image_length} / 2,
                                           size_t{loader_image_length} - 1};
    for (size_t i : positions) WritableLoader::byte(i) ^= 0xA5;
    // The result is kept and the loader restored before the comparison, so the image is whole
    // again when a failure is reported.
    const uint16_t with_changed_loader = fresh_check();
    for (size_t i : positions) WritableLoader::byte(i) ^= 0xA5;
    EXPECT_EQ(with_changed_loader, expected_crc);
}

} // namespace
