/*
 * Checks how the simulated modem answers command lines once it has its code, with and without
 * configured faults. start() builds a modem from the test's options and runs the program model
 * until it ends with status 20. command() then sends a line and returns what came back, leaving in
 * cr_end_ the time its carriage return ended, from which the tests measure delays.
 */
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "hex_stream.h"
#include "modem/modem_options.h"
#include "pc_script.h"

namespace modem_test {
namespace {

// A modem that has taken both payloads and runs the modem code.
class Commands : public ::testing::Test {
  protected:
    // A second call replaces the modem, so a setting made by command, such as ATE0, does not carry
    // over.
    void start(const std::string& options = "") {
        const std::vector<uint8_t> image = make_image(300);
        modem::ModemOptions o;
        std::string error;
        // One small made-up image serves as both loader and code, so the modem is told to expect
        // its CRC for each.
        const std::string expected =
            joined(expecting("loader_crc", image), expecting("code_crc", image));
        ASSERT_TRUE(modem::parse_modem_options(joined(expected, options), o, error)) << error;
        h_ = std::make_unique<Harness>(o);
        ProgramModel program;
        ASSERT_EQ(program.run(*h_, image, image), 20);
        h_->run_for(ticks(72));
        // What came during loading is dropped, so that index 0 is the first character received
        // after start().
        h_->received.clear();
    }
    // Sends one line and returns everything that came back within `wait`.
    std::string command(const std::string& line, uint64_t wait = ms(1500)) {
        std::vector<uint8_t> bytes(line.begin(), line.end());
        bytes.push_back('\r');
        // Taken before sending, because the echo comes back while the line is still going out.
        const size_t from = h_->received.size();
        h_->send(bytes, 57600);
        // The longest line here, 303 characters with its carriage return, takes about 53 ms at ten
        // bits a character, within the 100 ms.
        h_->drain(h_->now() + ms(100));
        cr_end_ = h_->delivered.back().end_ns;
        h_->run_for(wait);
        std::string out;
        for (size_t i = from; i < h_->received.size(); ++i)
            out += static_cast<char>(h_->received[i].byte);
        return out;
    }
    std::unique_ptr<Harness> h_;
    uint64_t cr_end_ = 0;
};

struct Reply {
    const char* line;
    const char* answer; // echo included
};

class CommandReply : public Commands, public ::testing::WithParamInterface<Reply> {};

TEST_P(CommandReply, EchoesAndAnswersPromptly) {
    start();
    EXPECT_EQ(command(GetParam().line), GetParam().answer);
    ASSERT_EQ(h_->record().config_lines.back(), GetParam().line);
    // The echo is the line and its carriage return: for ATZ four characters, so received[4] begins
    // the reply. The empty line gets only its echo and has no reply to time.
    const std::string echo = std::string(GetParam().line) + "\r";
    if (std::string(GetParam().answer).size() > echo.size()) {
        const LineChar& first_reply = h_->received[echo.size()];
        EXPECT_LT(first_reply.end_ns - cr_end_, ms(50));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandReply,
    ::testing::Values(Reply{"ATZ", "ATZ\r\r\nOK\r\n"}, Reply{"at&f", "at&f\r\r\nOK\r\n"},
                      Reply{"AT+NVX=1", "AT+NVX=1\r\r\nOK\r\n"},
                      Reply{"HELLO", "HELLO\r\r\nERROR\r\n"},
                      Reply{"AT\x01", "AT\x01\r\r\nERROR\r\n"}, Reply{"", "\r"},
                      Reply{"ATI", "ATI\r\r\nZEP SIMULATED MODEM\r\n\r\nOK\r\n"}),
    [](const auto& info) { return zep_test::case_name(info.param.line); });

TEST_F(Commands, EchoOffByCommandOrOption) {
    start();
    EXPECT_EQ(command("ATE0"), "ATE0\r\r\nOK\r\n");
    // ATZ itself does not turn the echo back on.
    EXPECT_EQ(command("ATZ"), "\r\nOK\r\n");
    start("echo=0");
    EXPECT_EQ(command("ATZ"), "\r\nOK\r\n");
}

TEST_F(Commands, OverlongLineIsAnError) {
    start("echo=0");
    EXPECT_EQ(command("AT" + std::string(300, 'Z')), "\r\nERROR\r\n");
}

TEST_F(Commands, SilentAnswersNothing) {
    start("fault=config_silent");
    EXPECT_EQ(command("ATZ"), "");
    // The line did arrive and was recorded; only the answer is left out.
    EXPECT_EQ(h_->record().config_lines.size(), 1u);
}

TEST_F(Commands, LateReplyBeginsAfterTheDelay) {
    start("echo=0,fault=config_late:1000");
    EXPECT_EQ(command("ATZ", ms(2000)), "\r\nOK\r\n");
    EXPECT_GE(h_->received.front().end_ns - cr_end_, ms(1000));
}

TEST_F(Commands, XoffIsNeverLifted) {
    start("echo=0,fault=config_xoff");
    command("ATZ"); // the PC still has the rest of this line on its way when XOFF arrives
    command("ATH", ms(20000));
    EXPECT_EQ(h_->record().xoff_sent, 1u);
    EXPECT_EQ(h_->record().xon_sent, 0u);
    // ATH never reaches the modem as a line, even with 20 seconds to do so.
    EXPECT_EQ(h_->record().config_lines, std::vector<std::string>{"ATZ"});
}

TEST_F(Commands, EndlessReplyKeepsComingWithShortGaps) {
    start("echo=0,fault=config_endless:15000");
    command("ATZ", ms(16000));
    // Makes sure the loop below has gaps to check.
    ASSERT_GT(h_->received.size(), 100u);
    for (size_t i = 1; i < h_->received.size(); ++i)
        ASSERT_LT(h_->received[i].end_ns - h_->received[i - 1].end_ns, ticks(18));
    // The last character may fall up to 100 ms short of the 15 seconds.
    EXPECT_GE(h_->received.back().end_ns - cr_end_, ms(14900));
}

} // namespace
} // namespace modem_test
