// The build step's view of a HEX file: what it accepts, what it turns it into,
// and the reason it gives for each kind of malformed record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crc16.h"
#include "hex_record_text.h"
#include "hex_stream.h"
#include "memory_image.h"
#include "pieces.h"

namespace {

std::string record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    return hex_record_text(type, address, data);
}

// Together these five make one valid stream: segment 0x1000, sixteen bytes at offset 0, three more
// directly behind them at 0x0010, the start record and the end record. The tests below break or
// leave out one part at a time.
const std::string segment = record(0x02, 0, {0x10, 0x00});
const std::string data16 = record(0x00, 0x0000, std::vector<uint8_t>(16, 0x90));
const std::string data3 = record(0x00, 0x0010, {0xEA, 0x00, 0x10});
const std::string start = record(0x03, 0, {0x10, 0x00, 0x00, 0x00});
const std::string end = ":00000001FF";

// Every entry gets its line end, so an empty string becomes a blank line, while an empty list
// gives a text without any line. The table of bad streams needs both.
std::string lines(const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
}

// Parses from memory; the name given here is the one the error messages must begin with.
bool read_text(const std::string& text, hex::Stream& stream, std::string& error) {
    std::istringstream in(text);
    return hex::read_stream(in, "bad.hex", stream, error);
}

TEST(HexStream, GoodStreamBecomesItsRawRecords) {
    hex::Stream stream;
    std::string error;
    ASSERT_TRUE(read_text(lines({segment, data16, data3, start, end}), stream, error)) << error;
    // A record's raw form is five bytes (count, two of address, type, checksum) plus its data, so
    // 2, 16, 3, 4 and 0 data bytes give 7, 21, 8, 9 and 5.
    EXPECT_EQ(stream.raw.size(), 7u + 21u + 8u + 9u + 5u);
    EXPECT_EQ(stream.records.size(), 5u);
    const std::vector<uint8_t> tail(stream.raw.end() - 5, stream.raw.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0xFF}));
    const std::vector<uint8_t> head(stream.raw.begin(), stream.raw.begin() + 7);
    // The colon is gone and the checksum is kept: 02 + 00 + 00 + 02 + 10 + 00 is 0x14, and 0xEC
    // brings the sum to 0x100, which is zero in a byte.
    EXPECT_EQ(head, (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x02, 0x10, 0x00, 0xEC}));
}

TEST(HexStream, CrLfLineEndsAndLowerCaseDigitsAreAccepted) {
    std::string lower = data3;
    // Only the letters of EA and F3 change; the colon and the decimal digits pass through as they
    // are.
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    hex::Stream stream;
    std::string error;
    ASSERT_TRUE(
        read_text(segment + "\r\n" + lower + "\r\n" + start + "\r\n" + end + "\r\n", stream, error))
        << error;
    EXPECT_EQ(stream.raw.size(), 7u + 8u + 9u + 5u);
}

// One malformed stream and the complaint it must produce. Lines count from 1, and 0 stands for an
// input that has no line at all.
struct BadStream {
    const char* what;
    std::vector<std::string> lines;
    int line;
    const char* reason; // the start of the reason given
};

// Overwrites the last two digits, so the text must hold at least two characters. It works on its
// own copy, which leaves the shared records intact.
std::string with_checksum(std::string text, const char* checksum) {
    text.replace(text.size() - 2, 2, checksum);
    return text;
}

// Columns count from 1 with the colon included, so the letter O in the third row is at column 9.
// Changing a count from 03 to 04 spoils the checksum too, yet the count is what must be reported,
// so it has to be checked first. At 0xFFF8 sixteen bytes would end at 0x10008, past the 64 KB
// segment. A misplaced start record is reported at its own line, not at the record after it, and a
// missing end record at the last line read.
const std::vector<BadStream> bad_streams = {
    {"no colon", {segment, data16.substr(1), start, end}, 2, "record does not start with ':'"},
    {"empty line", {segment, "", start, end}, 2, "record does not start with ':'"},
    {"bad hex digit", {segment, ":0300100OEA0010F3", start, end}, 2, "bad hex digit at column 9"},
    {"trailing blank", {segment, data3 + " ", start, end}, 2, "bad hex digit"},
    {"odd length", {segment, data3 + "0", start, end}, 2, "odd number of hex digits"},
    {"too short", {segment, ":00000001", start, end}, 2, "record too short"},
    {"count above data",
     {segment, ":04" + data3.substr(3), start, end},
     2,
     "count 4 does not match the 3 data bytes present"},
    {"count below data", {segment, ":02" + data3.substr(3), start, end}, 2, "count 2 does not"},
    {"type 04", {record(0x04, 0, {0x00, 0x01}), start, end}, 1, "unknown record type 0x04"},
    {"type 05", {segment, record(0x05, 0, {0, 0, 0, 0}), end}, 2, "unknown record type 0x05"},
    {"bad checksum",
     {segment, with_checksum(data3, "00"), start, end},
     2,
     "bad checksum 0x00, expected"},
    {"empty data record",
     {segment, record(0x00, 0x20, {}), start, end},
     2,
     "data record must hold 1 to 16 bytes"},
    {"17 data bytes",
     {segment, record(0x00, 0, std::vector<uint8_t>(17, 1)), start, end},
     2,
     "data record must hold 1 to 16 bytes"},
    {"past segment end",
     {segment, record(0x00, 0xFFF8, std::vector<uint8_t>(16, 1)), start, end},
     2,
     "data record runs past the end of its segment"},
    {"short segment record",
     {record(0x02, 0, {0x10}), data3, start, end},
     1,
     "record type 0x02 must hold 2 data bytes"},
    {"long end record",
     {segment, data3, start, record(0x01, 0, {0})},
     4,
     "record type 0x01 must hold 0 data bytes"},
    {"address in segment record",
     {record(0x02, 0x0100, {0x10, 0}), data3, start, end},
     1,
     "address must be 0 in a record of type 0x02"},
    {"start record not last",
     {segment, start, data3, end},
     2,
     "start segment address record not directly before end of file"},
    {"two start records",
     {segment, data3, start, start, end},
     3,
     "start segment address record not directly before end of file"},
    {"no start record",
     {segment, data3, end},
     3,
     "end of file without a start segment address record"},
    {"bytes after end",
     {segment, data3, start, end, data3},
     5,
     "text after the end-of-file record"},
    {"blank line after end",
     {segment, data3, start, end, ""},
     5,
     "text after the end-of-file record"},
    {"missing end", {segment, data3, start}, 3, "missing end-of-file record"},
    {"empty file", {}, 0, "missing end-of-file record"},
};

TEST(HexStream, MalformedInputIsRejectedWithFileLineAndReason) {
    for (const BadStream& bad : bad_streams) {
        SCOPED_TRACE(bad.what);
        hex::Stream stream;
        std::string error;
        EXPECT_FALSE(read_text(lines(bad.lines), stream, error));
        const std::string expected = "bad.hex:" + std::to_string(bad.line) + ": " + bad.reason;
        // Only the beginning is compared, so a row may give a shortened reason such as "count 2
        // does not". An error shorter than expected is compared whole and fails.
        EXPECT_EQ(error.substr(0, expected.size()), expected) << "got: " << error;
    }
}

TEST(HexStream, FileOnDiskIsNamedInTheMessage) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "hex_to_source_test_bad.hex").string();
    std::ofstream(path) << lines({segment, with_checksum(data3, "01"), start, end});
    hex::Stream stream;
    std::string error;
    EXPECT_FALSE(hex::read_stream_file(path, stream, error));
    // Searching backwards from position 0 can match only at the very start, so the message must
    // begin with the full path.
    EXPECT_EQ(error.rfind(path + ":2: bad checksum", 0), 0u) << error;
    std::filesystem::remove(path);
}

TEST(Pieces, LengthsAreParsedAndChecked) {
    std::vector<uint16_t> lengths;
    std::string error;
    ASSERT_TRUE(hex::parse_piece_lengths("1,65535,300", lengths, error)) << error;
    EXPECT_EQ(lengths, (std::vector<uint16_t>{1, 65535, 300}));
    // A length must be a plain decimal number from 1 to 65535: zero, a sign, a letter, an empty
    // item and 65536, which would not fit in 16 bits, each fail the whole list.
    for (const char* bad : {"", "0,5", "65536", "12,x", "5,,6", "-3"}) {
        EXPECT_FALSE(hex::parse_piece_lengths(bad, lengths, error)) << bad;
    }
}

// The lengths must add up to exactly the 7 bytes of the stream: 2 + 4 + 1 does, 2 + 4 leaves one
// byte over and 2 + 4 + 2 asks for one too many.
TEST(Pieces, CutFollowsTheLengthsAndMustCoverTheStream) {
    const std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6, 7};
    std::vector<std::vector<uint8_t>> pieces;
    std::string error;
    ASSERT_TRUE(hex::cut_pieces(raw, {2, 4, 1}, pieces, error)) << error;
    EXPECT_EQ(pieces, (std::vector<std::vector<uint8_t>>{{1, 2}, {3, 4, 5, 6}, {7}}));
    EXPECT_FALSE(hex::cut_pieces(raw, {2, 4}, pieces, error));
    EXPECT_FALSE(hex::cut_pieces(raw, {2, 4, 2}, pieces, error));
}

TEST(MemoryImage, DataLandsAtSegmentTimesSixteenPlusAddress) {
    // Segment 0x1000 offset 0x0010 and segment 0x1001 offset 0x0000 are the
    // same byte; a gap of 0x10 zero bytes lies between the first and the rest.
    hex::Stream stream;
    std::string error;
    ASSERT_TRUE(read_text(lines({record(0x02, 0, {0x10, 0x00}), record(0x00, 0x0000, {0xAA}),
                                 record(0x00, 0x0011, {0xBB, 0xCC}), record(0x02, 0, {0x10, 0x01}),
                                 record(0x00, 0x0000, {0xDD}), start, end}),
                          stream, error))
        << error;
    // Index 0 stands for address 0x10000, the lowest one written. 0xDD goes to 0x1001 * 16 + 0 =
    // 0x10010, index 0x10, just below 0xBB although its record comes later. The last byte is at
    // index 0x12, hence the size of 0x13, and what no record fills stays zero.
    std::vector<uint8_t> expected(0x13, 0);
    expected[0x00] = 0xAA;
    expected[0x10] = 0xDD;
    expected[0x11] = 0xBB;
    expected[0x12] = 0xCC;
    EXPECT_EQ(hex::memory_image(stream), expected);
}

TEST(BuildCrc, CheckValueOf123456789) {
    const std::string check = "123456789";
    EXPECT_EQ(hex::crc16_mcrf4xx(std::vector<uint8_t>(check.begin(), check.end())), 0x6F91);
    // Without input the register keeps its starting value, and this CRC applies no final
    // inversion.
    EXPECT_EQ(hex::crc16_mcrf4xx({}), 0xFFFF);
}

} // namespace
