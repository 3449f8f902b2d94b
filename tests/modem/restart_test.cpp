/*
 * Plays the PC against a simulated modem across its restarts: after a good loader phase, and after
 * a power failure in the loader. The first test leaves the whole conversation to ProgramModel; the
 * others send the handshake step by step, so they can choose the moment at which the wake sequence
 * arrives. Time is the harness's own and moves on only as a test runs it, so each wait is counted
 * from a byte the modem sent. What the modem answered is read from the harness's received bytes,
 * and what it did from its record.
 */
#include <gtest/gtest.h>

#include <string>

#include "hex_stream.h"
#include "modem/expected_images.h"
#include "modem/modem_options.h"
#include "pc_script.h"

namespace modem_test {
namespace {

// A modem with its defaults takes the images it expects, the carried ones.
TEST(Restart, WholeRunGoesThroughLoaderAndCodeToCommands) {
    Harness h;
    ProgramModel program;
    const std::vector<uint8_t> loader = modem::expected_image(1);
    const std::vector<uint8_t> code = modem::expected_image(2);
    // A 20 here means both payloads got their verdict, as run returns early on any other. It says
    // nothing of the script, whose lines do not change the status, so config_lines is checked on
    // its own below.
    ASSERT_EQ(program.run(h, loader, code, {"ATZ", "HELLO"}), 20);
    const modem::ModemRecord& r = h.record();
    EXPECT_EQ(r.loader.raw, loader);
    EXPECT_EQ(r.code.raw, code);
    EXPECT_EQ(r.loader.verdict, 20);
    EXPECT_EQ(r.code.verdict, 20);
    ASSERT_EQ(r.phase_commands.size(), 2u);
    EXPECT_EQ(r.phase_commands[0].code, 2);
    EXPECT_EQ(r.phase_commands[0].guard, loader_guard);
    EXPECT_EQ(r.phase_commands[1].code, 4);
    EXPECT_EQ(r.phase_commands[1].guard, code_guard);
    EXPECT_TRUE(r.reached(modem::Milestone::loader_running, 2));
    EXPECT_TRUE(r.reached(modem::Milestone::config_mode, 3));
    EXPECT_EQ(r.config_lines, (std::vector<std::string>{"ATZ", "HELLO"}));
    // Each phase gives three statuses: 21 and 22 for the erase, then 20 for the payload.
    EXPECT_EQ(r.statuses, (std::vector<uint8_t>{21, 22, 20, 21, 22, 20}));
    EXPECT_EQ(r.chars_garbled, 0u);
}

// The loader, after a good loader phase: input during the restart is lost.
class AfterLoader : public ::testing::Test {
  protected:
    // Brings the modem to the end of the loader's verdict and notes that moment, from which both
    // tests count their waits. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(open_loader_phase(h, 57600));
        h.received.clear();
        h.send(image, 57600);
        ASSERT_EQ(h.expect(1, h.now() + ms(1000)), std::vector<uint8_t>{20});
        verdict_end = h.record().sent.back().end_ns;
        h.received.clear();
    }
    // Must stay above h: members are initialised in the order they are declared, and h's options
    // are made from this image.
    const std::vector<uint8_t> image = make_image(800);
    Harness h{options_from(expecting("loader_crc", image))};
    uint64_t verdict_end = 0;
};

TEST_F(AfterLoader, LosesInputDuringTheResetAndThenTakesPhaseFour) {
    // Still in the reset: the ten wake characters are counted as lost and bring no reply.
    h.run_until(verdict_end + ms(100));
    h.send(wake_sequence, 57600);
    EXPECT_TRUE(h.expect(1, h.now() + ms(1000)).empty());
    EXPECT_EQ(h.record().chars_lost_in_reset, 10u);
    // 23 ticks is the pause ProgramModel::run makes between the loader's verdict and its second
    // handshake.
    h.run_until(verdict_end + ticks(23));
    h.send(wake_sequence, 57600);
    ASSERT_EQ(h.expect(1, h.now() + ms(100)), std::vector<uint8_t>{0x3F});
    h.send({0x51}, 19200);
    // Five bytes are the echoed 0x51 and the four of the identification.
    ASSERT_EQ(h.expect(5, h.now() + ms(500)).size(), 5u);
    h.send(phase_command(4, code_guard), 57600);
    EXPECT_EQ(h.expect(2, h.now() + ms(2000)), (std::vector<uint8_t>{21, 22}));
}

// The loader answers the handshake as usual, but phase code 2 gets no erase status, only a
// milestone in the record. The two replies on the way are read without a check; the milestone
// shows that the command was reached.
TEST_F(AfterLoader, RefusesTheLoaderPhaseCommand) {
    h.run_until(verdict_end + ticks(23));
    h.send(wake_sequence, 57600);
    h.expect(1, h.now() + ms(100));
    h.send({0x51}, 19200);
    h.expect(5, h.now() + ms(500));
    h.send(phase_command(2, loader_guard), 57600);
    EXPECT_TRUE(h.expect(1, h.now() + ms(2000)).empty());
    EXPECT_TRUE(h.record().reached(modem::Milestone::bad_phase_command, 2));
}

// Its power fails as the loader hears the PC's first character: deaf for a while, then the
// resident firmware again, which knows nothing of the loader it ran.
TEST(Restart, PowerFailureInTheLoaderBringsBackTheResidentFirmware) {
    const std::vector<uint8_t> image = make_image(800);
    Harness h(options_from("fault=modem_restart:1:2:100," + expecting("loader_crc", image)));
    ASSERT_TRUE(open_loader_phase(h, 57600));
    h.received.clear();
    h.send(image, 57600);
    ASSERT_EQ(h.expect(1, h.now() + ms(1000)), std::vector<uint8_t>{20});
    h.run_until(h.record().sent.back().end_ns + ticks(23));
    ASSERT_TRUE(h.record().reached(modem::Milestone::loader_running, 2));
    // Earlier losses are set aside, so that the check below counts just the ten characters of the
    // next wake sequence.
    const uint32_t lost_before = h.record().chars_lost_in_reset;

    h.received.clear();
    h.send(wake_sequence, 57600);
    EXPECT_TRUE(h.expect(1, h.now() + ms(50)).empty()) << "deaf while it starts";
    EXPECT_EQ(h.record().chars_lost_in_reset, lost_before + 10);
    EXPECT_EQ(h.record().restarts, 1u);
    EXPECT_TRUE(h.record().reached(modem::Milestone::restarted, 1));
    h.run_for(ms(100));

    // The second wake sequence comes after the deaf time and is answered, so the silence before
    // was the restart and not a dead modem.
    h.send(wake_sequence, 57600);
    ASSERT_EQ(h.expect(1, h.now() + ms(100)), std::vector<uint8_t>{0x3F});
    h.send({0x51}, 19200);
    ASSERT_EQ(h.expect(5, h.now() + ms(500)).size(), 5u);
    // Code 4 with this guard is what a running loader accepts; its refusal shows that the resident
    // firmware is back.
    h.send(phase_command(4, code_guard), 57600);
    EXPECT_TRUE(h.expect(1, h.now() + ms(2000)).empty()) << "the code phase is the loader's";
    EXPECT_TRUE(h.record().reached(modem::Milestone::bad_phase_command, 1));
    EXPECT_EQ(h.record().loader.verdict, 20) << "the record of the run goes on";
}

TEST(Restart, SlowResetMissesTheProgramsWakeSequence) {
    const std::vector<uint8_t> image = make_image(800);
    Harness h(options_from("fault=slow_reset:2000," + expecting("loader_crc", image)));
    ASSERT_TRUE(open_loader_phase(h, 57600));
    h.send(image, 57600);
    // Gives the image time to go out and the verdict to come back. Without it the last byte sent
    // would still be the erase status 22, and the wait below would start too early.
    h.run_for(ms(1000));
    h.run_until(h.record().sent.back().end_ns + ticks(23));
    h.received.clear();
    // ProgramModel sends the wake sequence once per handshake, so when all ten characters fall
    // into the reset nothing is left to wake the modem, and the handshake ends in status 15.
    h.send(wake_sequence, 57600);
    EXPECT_TRUE(h.expect(1, h.now() + ms(3000)).empty());
    EXPECT_EQ(h.record().chars_lost_in_reset, 10u);
}

} // namespace
} // namespace modem_test
