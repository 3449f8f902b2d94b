/*
 * Checks the text printed for status codes and for the usage help. The first three tests compare
 * text whose lines end in a plain line feed; the last one reads the raw bytes written to DOS
 * standard output, where the carriage returns show.
 */
#include <gtest/gtest.h>

#include <string>

#include "core_machine.h"
#include "expected_text.h"
#include "status/status_messages.h"

namespace {

// The output is the whole text expected, so an extra line or a missing line feed fails the case.
struct StatusCase {
    // Signed: the table reaches from -0x8000 to 0x7FFF, so the lookup has to hold at both ends,
    // besides the gaps at 2, 17 and 19.
    StatusCode code;
    std::string output;
};

// Every listed code, and the codes that fall back to the one unknown-message line.
const StatusCase status_cases[] = {
    {1, "Download Aborted by User\n" + expected::usage},
    {3, " OK\n"},
    {4, "  ERROR(04) Unknown parameter in command line\n"},
    {5, "  ERROR(05) Non Hexidecimal number\n"},
    {6, "  ERROR(06) Syntax error in /A\n"},
    {7, "  ERROR(07) Unsupported bit rate\n"},
    {8, "  ERROR(08) Syntax error in /B\n"},
    {9, "  ERROR(09) Unsupported COM port\n"},
    {10, "  ERROR(10) Syntax error in /C\n"},
    {11, "  ERROR(11) Unsupported IRQ number\n"},
    {12, "  ERROR(12) Syntax error in /I\n"},
    {13, "  ERROR(13) Modem not responding\n"},
    {14, "  Handshake complete\n"},
    {15, "  ERROR(15) Handshake failed\n"},
    {16, "  ERROR(16) Modem platform not compatible with ZEP\n"},
    {18, "  ERROR(18) Modem target country not compatible with ZEP\n"},
    {20, "  Modem reports successful download!\n"},
    {21, "  Erasing *FLASH* memory\n"},
    {22, "  Erasure complete!\n"},
    {23, "  Looking for modem\n"},
    {24, "  ERROR(24) Modem reports bad line checksum\n"},
    {25, "  ERROR(25) Modem reports bad CRC\n"},
    {26, "  ERROR(26) Modem reports inter-gap timeout\n"},
    {27, "  ERROR(27) Modem reports block erase error\n"},
    {28, "  ERROR(28) Modem reports write error\n"},
    {29, "  ERROR(29) Modem reports bad programming voltage\n"},
    {30, "  ERROR(30) Modem code is corrupted\nProgram terminated\n"},
    {2, expected::unknown_message},
    {17, expected::unknown_message},
    {19, expected::unknown_message},
    {31, expected::unknown_message},
    {32, expected::unknown_message},
    {0, expected::unknown_message},
    {-1, expected::unknown_message},
    {-29, expected::unknown_message}, // a modem byte 0xE3, sign-extended
    {33, expected::unknown_message},
    {255, expected::unknown_message},
    {0x7FFF, expected::unknown_message},
    {-0x8000, expected::unknown_message},
};

TEST(ReportStatus, WritesEachCodesExactMessage) {
    for (const StatusCase& c : status_cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        EXPECT_EQ(output_of([&] { report_status(c.code); }), c.output);
    }
}

TEST(ReportStatus, IgnoresTheQuietFlag) {
    std::string quiet = output_of([] {
        // This is the value /Q gives the flag; an error has to be printed even then.
        verbose = 0;
        report_status(4);
    });
    EXPECT_EQ(quiet, "  ERROR(04) Unknown parameter in command line\n");
}

TEST(ShowUsage, WritesTheThirteenLinesAndAnswersThree) {
    // Starts at 0 so that the 3 can only come from the call. The lambda stores it because
    // output_of hands back just the text.
    StatusCode result = 0;
    EXPECT_EQ(output_of([&] { result = show_usage(); }), expected::usage);
    EXPECT_EQ(result, 3);
}

TEST(ShowUsage, EndsEveryLineWithCarriageReturnAndLineFeed) {
    vpc::Machine machine;
    // The calls below name no machine, so this one has to be bound before they set up the state
    // and print.
    machine.bind();
    program_state_init();
    (void)show_usage();
    const std::string& raw = machine.dos().stdout_raw();
    size_t lines = 0;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] != '\n') continue;
        lines++;
        // At index 0 there is no byte before the line feed, and i - 1 would wrap round to a huge
        // index.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(raw[i - 1], '\r') << "line feed " << lines << " without its carriage return";
    }
    // Also catches empty output, for which the loop would check nothing.
    EXPECT_EQ(lines, 17u); // thirteen lines, four of them followed by a blank one
}

} // namespace
