// The carried images, read back through the piece table: their sizes, their
// records and where the cuts between pieces fall.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "payload/payload.h"

namespace {

// What one walk over an image finds; expect_figures compares it with the known counts.
struct RecordCensus {
    size_t bytes = 0;
    // Indexed by the record's type byte: 0 data, 1 end of file, 2 segment address, 3 start
    // address.
    size_t by_type[4] = {0, 0, 0, 0};
    std::vector<size_t> record_starts;
    std::vector<uint8_t> data; // data record contents, in order
    size_t bad_checksums = 0;
    size_t bad_types = 0;
    // Data records under 16 bytes that another data record follows directly; a short one may only
    // close a run.
    size_t short_records_inside_a_run = 0;
    std::vector<uint8_t> types; // of every record, in order
};

// Walks the record stream across the pieces, never assuming a piece starts a record.
class StreamReader {
  public:
    StreamReader(const ImagePiece* pieces, uint16_t count) : pieces_(pieces), count_(count) {}
    // Also moves on: it steps over a used-up piece and any empty ones after it, so that offset_
    // points at a real byte whenever it returns false.
    bool at_end() {
        while (piece_ < count_ && offset_ == pieces_[piece_].length) ++piece_, offset_ = 0;
        return piece_ == count_;
    }
    uint8_t next() {
        // Called for its step to the next piece; the result is ignored, so the caller must know
        // that a byte is left.
        at_end();
        ++position_;
        return payload_byte(pieces_[piece_].start, offset_++);
    }
    size_t position() const { return position_; }

  private:
    const ImagePiece* pieces_;
    uint16_t count_;
    uint16_t piece_ = 0;
    uint16_t offset_ = 0;
    size_t position_ = 0;
};

// Splits the stream into records of a length byte, two address bytes, a type, the data and a
// checksum: 5 bytes more than the length byte says, so 21 for a full record of 16. The reader
// hides the cuts, so a record may begin in one piece and end in the next.
RecordCensus take_census(const ImagePiece* pieces, uint16_t count) {
    RecordCensus census;
    StreamReader reader(pieces, count);
    bool previous_was_short_data = false;
    while (!reader.at_end()) {
        census.record_starts.push_back(reader.position());
        std::vector<uint8_t> record = {reader.next()};
        for (size_t i = 0; i < 4u + record[0] && !reader.at_end(); ++i)
            record.push_back(reader.next());
        // A cut-off record has its start listed and its bytes counted, but no entry in types.
        if (record.size() != 5u + record[0]) break; // stream cut short
        uint8_t sum = 0;
        // The checksum byte is part of the sum, so a good record comes to 0 modulo 256: 00 00 00
        // 01 FF adds up to 0x100.
        for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) ++census.bad_checksums;
        const uint8_t type = record[3];
        census.types.push_back(type);
        if (type > 3) {
            ++census.bad_types;
            // An unknown type would index past by_type. It also leaves the short-record flag as it
            // was.
            continue;
        }
        ++census.by_type[type];
        // Tests the flag of the record before, so it must come ahead of the line that sets it.
        // Lengths 16, 7 and then a segment record count nothing; 7 and then 16 count one.
        if (previous_was_short_data && type == 0) ++census.short_records_inside_a_run;
        previous_was_short_data = type == 0 && record[0] < 16;
        if (type == 0) census.data.insert(census.data.end(), record.begin() + 4, record.end() - 1);
    }
    census.bytes = reader.position();
    return census;
}

struct ImageFigures {
    const char* name;
    size_t bytes;
    size_t data_records, segment_records, start_records, end_records;
};

// The figures are listed as data, segment, start, end, which is type order 0, 2, 3, 1.
void expect_figures(const RecordCensus& census, const ImageFigures& figures) {
    SCOPED_TRACE(figures.name);
    EXPECT_EQ(census.bytes, figures.bytes);
    EXPECT_EQ(census.by_type[0], figures.data_records);
    EXPECT_EQ(census.by_type[2], figures.segment_records);
    EXPECT_EQ(census.by_type[3], figures.start_records);
    EXPECT_EQ(census.by_type[1], figures.end_records);
    EXPECT_EQ(census.bad_checksums, 0u);
    EXPECT_EQ(census.bad_types, 0u);
    EXPECT_EQ(census.short_records_inside_a_run, 0u);
    // Stops here on fewer than two records, as size() - 2 would wrap below.
    ASSERT_GE(census.types.size(), 2u);
    EXPECT_EQ(census.types[census.types.size() - 2], 0x03) << "start segment address before EOF";
    EXPECT_EQ(census.types.back(), 0x01) << "stream ends with its end-of-file record";
}

RecordCensus loader_census() {
    // The loader is not cut, so it is read as a table of one piece. The reader keeps only a
    // pointer to it, which is good for the length of this call.
    const ImagePiece whole = {LoaderImage, loader_image_length};
    return take_census(&whole, 1);
}

TEST(PayloadFigures, LoaderImage) {
    expect_figures(loader_census(), {"LoaderImage", 6187, 293, 4, 1, 1});
}

TEST(PayloadFigures, CodeImage) {
    expect_figures(take_census(CodeImage, image_piece_count),
                   {"CodeImage", 324061, 15430, 17, 1, 1});
}

TEST(PayloadFigures, CodeImagePieceLengths) {
    // The six add up to the 324061 bytes expected of the whole image.
    const uint16_t lengths[image_piece_count] = {59950, 60005, 60005, 60005, 60005, 24091};
    for (uint16_t p = 0; p < image_piece_count; ++p) EXPECT_EQ(CodeImage[p].length, lengths[p]);
}

TEST(PayloadFigures, FourOfTheFiveCutsFallInsideARecord) {
    const RecordCensus census = take_census(CodeImage, image_piece_count);
    size_t cut = 0, inside = 0;
    // Stops one piece early, since the end of the last piece is the end of the stream and not a
    // cut.
    for (uint16_t p = 0; p + 1 < image_piece_count; ++p) {
        // The cut's offset in the whole stream: 59950 after the first piece, 119955 after the
        // second. It falls on a boundary when some record starts at just that offset.
        cut += CodeImage[p].length;
        bool on_boundary = false;
        for (size_t start : census.record_starts) on_boundary |= start == cut;
        if (!on_boundary) ++inside;
    }
    EXPECT_EQ(inside, 4u);
}

TEST(PayloadFigures, ImagesCarryDifferentCode) {
    const RecordCensus loader = loader_census();
    const RecordCensus code = take_census(CodeImage, image_piece_count);
    // Both images must have 256 data bytes, or the ranges and the index below would run past the
    // end.
    ASSERT_GE(loader.data.size(), 256u);
    ASSERT_GE(code.data.size(), 256u);
    EXPECT_NE(std::vector<uint8_t>(loader.data.begin(), loader.data.begin() + 256),
              std::vector<uint8_t>(code.data.begin(), code.data.begin() + 256));
    // Code, not a fill: far more than a handful of distinct byte values.
    bool seen[256] = {};
    size_t distinct = 0;
    for (size_t i = 0; i < 256; ++i) {
        if (!seen[code.data[i]]) ++distinct;
        seen[code.data[i]] = true;
    }
    EXPECT_GT(distinct, 100u);
}

} // namespace
