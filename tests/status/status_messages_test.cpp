/*
 * Checks, character for character, what the program prints for its status codes and for its usage
 * text. Most tests run a step through output_of, which starts a fresh virtual PC and returns the
 * output with CR LF folded to LF, then compare it with the strings in expected_text.h. The
 * line-ending test builds its own PC instead, because it needs the raw bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "expected_text.h"
#include "fresh_pc.h"
#include "status/modem_status.h"
#include "status/status_messages.h"
#include "status_lines.h"

namespace {

// The codes without a message of their own, which fall back to the one unknown-message line.
const StatusCode unnamed_codes[] = {2, 17, 19, 31, 0, -1, -29, 33, 255, 0x7FFF, -0x8000};

TEST(ReportStatus, WritesEachCodesExactMessage) {
    for (const expected::StatusLine& line : expected::status_lines) {
        SCOPED_TRACE("code " + std::to_string(line.code));
        // Code 1 alone is followed by the usage text.
        const std::string after = line.code == 1 ? expected::usage : "";
        EXPECT_EQ(zep_test::output_of([&] { report_status(line.code); }), line.text + after);
    }
    for (StatusCode code : unnamed_codes) {
        SCOPED_TRACE("code " + std::to_string(code));
        EXPECT_EQ(zep_test::output_of([&] { report_status(code); }), expected::unknown_message);
    }
}

// The byte is the last one the modem gave as a status.
TEST(ReportStatus, NamesTheUnexpectedByteInTwoHexadecimalDigits) {
    for (int byte : {0x00, 0x0A, 0x46, 0x80, 0xE3, 0xFF}) {
        SCOPED_TRACE(byte);
        std::string text = zep_test::output_of([&] {
            // Has to come before report_status in the same step: it stores the byte that the
            // message for 32 then prints.
            EXPECT_EQ(status_from_modem(static_cast<uint8_t>(byte), modem_verdict), 32);
            report_status(32);
        });
        EXPECT_EQ(text, expected::unexpected_byte_line(static_cast<uint8_t>(byte)));
    }
}

TEST(ReportStatus, IgnoresTheQuietFlag) {
    std::string quiet = zep_test::output_of([] {
        // Set inside the step, because output_of resets the program's state before running it.
        verbose = 0;
        report_status(4);
    });
    EXPECT_EQ(quiet, "  ERROR(04) Unknown parameter in command line\n");
}

TEST(ShowUsage, WritesTheThirteenLinesAndAnswersThree) {
    StatusCode result = 0;
    EXPECT_EQ(zep_test::output_of([&] { result = show_usage(); }), expected::usage);
    EXPECT_EQ(result, 3);
}

TEST(ShowUsage, EndsEveryLineWithCarriageReturnAndLineFeed) {
    zep_test::FreshPc pc;
    vpc::Machine& machine = pc.machine;
    (void)show_usage();
    const std::string& raw = machine.dos().stdout_raw();
    size_t lines = 0;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] != '\n') continue;
        lines++;
        // Guards the i - 1 below, which would wrap round at index 0.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(raw[i - 1], '\r') << "line feed " << lines << " without its carriage return";
    }
    EXPECT_EQ(lines, 17u); // thirteen lines, four of them followed by a blank one
}

} // namespace
