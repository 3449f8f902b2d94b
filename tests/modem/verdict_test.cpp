// The modem's verdict with its defaults: 20 only for the images it expects, the carried ones.
// A PC that sends either image changed gets no 20: a lost byte breaks its record's checksum
// (24), or leaves the last record open (26); a change that keeps every record well formed is
// caught by the CRC (25).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modem/crc16.h"
#include "modem/expected_images.h"
#include "pc_script.h"

namespace modem_test {
namespace {

// Offset of the first data record that starts at or after `from` (the images have many).
size_t data_record_at(const std::vector<uint8_t>& stream, size_t from) {
    size_t at = 0;
    while (at + 4 < stream.size() && (at < from || stream[at + 3] != 0)) at += 5 + stream[at];
    EXPECT_LT(at + 4, stream.size()) << "no data record after " << from;
    return at;
}

using Mutation = std::function<void(std::vector<uint8_t>&)>;

Mutation drop_byte(double where) { // 0: the first byte, 1: the last
    return [where](std::vector<uint8_t>& s) {
        s.erase(s.begin() + static_cast<long>((s.size() - 1) * where));
    };
}

// One data byte changed, and its record's checksum with it.
void change_data_byte(std::vector<uint8_t>& s) {
    const size_t r = data_record_at(s, s.size() / 2);
    s[r + 4] ^= 0x5A;
    uint8_t sum = 0;
    for (size_t i = r; i < r + 4 + s[r]; ++i) sum = static_cast<uint8_t>(sum + s[i]);
    s[r + 4 + s[r]] = static_cast<uint8_t>(-sum);
}

void swap_data_bytes(std::vector<uint8_t>& s) { // the checksum still holds
    const size_t r = data_record_at(s, s.size() / 3);
    std::swap(s[r + 4], s[r + 5]);
}

void drop_record(std::vector<uint8_t>& s) {
    const size_t r = data_record_at(s, s.size() / 2);
    s.erase(s.begin() + static_cast<long>(r), s.begin() + static_cast<long>(r + 5 + s[r]));
}

void repeat_record(std::vector<uint8_t>& s) {
    const size_t r = data_record_at(s, s.size() / 4);
    const std::vector<uint8_t> record(s.begin() + static_cast<long>(r),
                                      s.begin() + static_cast<long>(r + 5 + s[r]));
    s.insert(s.begin() + static_cast<long>(r), record.begin(), record.end());
}

struct MutationRow {
    const char* name;
    int phase; // the image changed: 1 loader, 2 modem code
    Mutation mutate;
    int status;
};

void PrintTo(const MutationRow& row, std::ostream* os) {
    *os << row.name;
}

class ChangedImage : public ::testing::TestWithParam<MutationRow> {};

TEST_P(ChangedImage, IsNeverAnsweredTwenty) {
    const MutationRow& row = GetParam();
    std::vector<uint8_t> loader = modem::expected_image(1);
    std::vector<uint8_t> code = modem::expected_image(2);
    std::vector<uint8_t>& changed = row.phase == 1 ? loader : code;
    row.mutate(changed);
    ASSERT_FALSE(modem::is_expected_image(row.phase, changed));

    Harness h; // the defaults: it expects the carried images
    ProgramModel program;
    EXPECT_EQ(program.run(h, loader, code), row.status);
    const modem::PayloadRecord& taken = row.phase == 1 ? h.record().loader : h.record().code;
    EXPECT_NE(taken.verdict, 20);
    if (row.status == 25) {
        EXPECT_EQ(taken.raw, changed) << "a well-formed stream is taken whole, then judged";
        EXPECT_EQ(taken.crc, modem::crc16(changed.data(), changed.size()));
        EXPECT_EQ(taken.verdict, 25);
    }
    if (row.phase == 2) {
        EXPECT_EQ(h.record().loader.verdict, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mutations, ChangedImage,
    ::testing::Values(MutationRow{"loader_first_byte_dropped", 1, drop_byte(0), 24},
                      MutationRow{"loader_middle_byte_dropped", 1, drop_byte(0.5), 24},
                      MutationRow{"loader_last_byte_dropped", 1, drop_byte(1), 26},
                      MutationRow{"code_first_byte_dropped", 2, drop_byte(0), 24},
                      MutationRow{"code_middle_byte_dropped", 2, drop_byte(0.5), 24},
                      MutationRow{"code_last_byte_dropped", 2, drop_byte(1), 26},
                      MutationRow{"loader_data_byte_changed", 1, change_data_byte, 25},
                      MutationRow{"code_data_byte_changed", 2, change_data_byte, 25},
                      MutationRow{"loader_data_bytes_swapped", 1, swap_data_bytes, 25},
                      MutationRow{"code_data_bytes_swapped", 2, swap_data_bytes, 25},
                      MutationRow{"loader_record_dropped", 1, drop_record, 25},
                      MutationRow{"code_record_dropped", 2, drop_record, 25},
                      MutationRow{"code_record_repeated", 2, repeat_record, 25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Verdict, TheCarriedImagesAreAnsweredTwenty) {
    Harness h;
    ProgramModel program;
    EXPECT_EQ(program.run(h, modem::expected_image(1), modem::expected_image(2)), 20);
    EXPECT_EQ(h.record().loader.verdict, 20);
    EXPECT_EQ(h.record().code.verdict, 20);
    EXPECT_EQ(h.record().loader.crc, modem::expected_loader_crc);
    EXPECT_EQ(h.record().code.crc, modem::expected_code_crc);
}

} // namespace
} // namespace modem_test
