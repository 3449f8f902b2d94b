#include <gtest/gtest.h>

#include <string>

#include "hex_stream.h"
#include "modem/modem_options.h"
#include "pc_script.h"

namespace modem_test {
namespace {

TEST(Restart, WholeRunGoesThroughLoaderAndCodeToCommands) {
    Harness h;
    ProgramModel program;
    const std::vector<uint8_t> loader = make_image(6187, 0x0800);
    const std::vector<uint8_t> code = make_image(40000, 0x1000);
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
    EXPECT_EQ(r.statuses, (std::vector<uint8_t>{21, 22, 20, 21, 22, 20}));
    EXPECT_EQ(r.chars_garbled, 0u);
}

// The loader, after a good loader phase: input during the restart is lost.
class AfterLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(open_loader_phase(h, 57600));
        h.received.clear();
        h.send(make_image(800), 57600);
        ASSERT_EQ(h.expect(1, h.now() + ms(1000)), std::vector<uint8_t>{20});
        verdict_end = h.record().sent.back().end_ns;
        h.received.clear();
    }
    Harness h;
    uint64_t verdict_end = 0;
};

TEST_F(AfterLoader, LosesInputDuringTheResetAndThenTakesPhaseFour) {
    h.run_until(verdict_end + ms(100));
    h.send(wake_sequence, 57600);
    EXPECT_TRUE(h.expect(1, h.now() + ms(1000)).empty());
    EXPECT_EQ(h.record().chars_lost_in_reset, 10u);
    h.run_until(verdict_end + ticks(23));
    h.send(wake_sequence, 57600);
    ASSERT_EQ(h.expect(1, h.now() + ms(100)), std::vector<uint8_t>{0x3F});
    h.send({0x51}, 19200);
    ASSERT_EQ(h.expect(5, h.now() + ms(500)).size(), 5u);
    h.send(phase_command(4, code_guard), 57600);
    EXPECT_EQ(h.expect(2, h.now() + ms(2000)), (std::vector<uint8_t>{21, 22}));
}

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

TEST(Restart, SlowResetMissesTheProgramsWakeSequence) {
    modem::ModemOptions o;
    std::string error;
    ASSERT_TRUE(modem::parse_modem_options("fault=slow_reset:2000", o, error));
    Harness h(o);
    ASSERT_TRUE(open_loader_phase(h, 57600));
    h.send(make_image(800), 57600);
    h.run_for(ms(1000));
    h.run_until(h.record().sent.back().end_ns + ticks(23));
    h.received.clear();
    h.send(wake_sequence, 57600);
    EXPECT_TRUE(h.expect(1, h.now() + ms(3000)).empty());
    EXPECT_EQ(h.record().chars_lost_in_reset, 10u);
}

} // namespace
} // namespace modem_test
