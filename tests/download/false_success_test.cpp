// Every way a byte from the modem can look like success. Only the verdict 20 on a payload
// that was queued whole and has left the UART makes a phase succeed; a 20 anywhere else is
// an unexpected byte (32), and so is a 0 wherever it would be the final status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_run.h"
#include "modem/expected_images.h"
#include "sim/false_success.h"
#include "status_text.h"

namespace download {
namespace {

// How much of one image the modem took.
enum class Took { nothing, part, whole };

Took took(const modem::PayloadRecord& p, int phase) {
    if (modem::is_expected_image(phase, p.raw)) return Took::whole;
    return p.chars_received == 0 ? Took::nothing : Took::part;
}

// A byte the peer puts on the line at a moment of the run the modem options cannot reach.
enum class When {
    never,
    phase_start, // already waiting when the phase queues its first byte: the queueing path
    block,       // as the program takes code byte 6480 * n, before it queues it
    crc_line,    // 50 ms after the n-th "Modem Calculating CRC...": the UART has gone quiet
};

struct LookAlike {
    const char* name;
    const char* options;
    When when;
    int n;     // the block, or the CRC line (from 1)
    char byte; // what the peer sends then; with the options, the status byte they name
    int16_t status;
    int exit_code;
    Took loader;
    Took code;
    int verdict_waits; // "Modem Calculating CRC..." lines
};

void PrintTo(const LookAlike& row, std::ostream* os) {
    *os << row.name;
}

// Loader 6,187 bytes, code 324,061. A payload status after byte n reaches the program while
// it waits for the ring to drain up to n = 6178 (loader) and 324055 (code); later ones meet
// the verdict wait with the last bytes still in the UART.
const LookAlike look_alikes[] = {
    // As an erase status.
    {"erase_first_20_loader", "fault=erase_start_status:20", When::never, 0, 20, 32, 32,
     Took::nothing, Took::nothing, 0},
    {"erase_first_20_code", "fault=erase_start_status:20:2", When::never, 0, 20, 32, 32,
     Took::whole, Took::nothing, 1},
    {"erase_second_20_loader", "fault=erase_status:20", When::never, 0, 20, 32, 32, Took::nothing,
     Took::nothing, 0},
    {"erase_second_20_code", "fault=erase_status:20:2", When::never, 0, 20, 32, 32, Took::whole,
     Took::nothing, 1},
    // The first erase status is only shown: a 0 there changes nothing.
    {"erase_first_0_loader", "fault=erase_start_status:0", When::never, 0, 0, 20, 0, Took::whole,
     Took::whole, 2},
    {"erase_first_0_code", "fault=erase_start_status:0:2", When::never, 0, 0, 20, 0, Took::whole,
     Took::whole, 2},
    {"erase_second_0_loader", "fault=erase_status:0", When::never, 0, 0, 32, 32, Took::nothing,
     Took::nothing, 0},
    {"erase_second_0_code", "fault=erase_status:0:2", When::never, 0, 0, 32, 32, Took::whole,
     Took::nothing, 1},

    // In the drain wait: a 20 ends the phase with no verdict wait.
    {"drain_20_loader_first", "fault=payload_status:20:1", When::never, 0, 20, 32, 32, Took::part,
     Took::nothing, 0},
    {"drain_20_loader_middle", "fault=payload_status:20:3000", When::never, 0, 20, 32, 32,
     Took::part, Took::nothing, 0},
    {"drain_20_loader_last", "fault=payload_status:20:6178", When::never, 0, 20, 32, 32, Took::part,
     Took::nothing, 0},
    {"drain_20_code_first", "fault=payload_status:20:1:2", When::never, 0, 20, 32, 32, Took::whole,
     Took::part, 1},
    {"drain_20_code_middle", "fault=payload_status:20:150000:2", When::never, 0, 20, 32, 32,
     Took::whole, Took::part, 1},
    {"drain_20_code_last", "fault=payload_status:20:324045:2", When::never, 0, 20, 32, 32,
     Took::whole, Took::part, 1},
    // In the drain wait: a 0 goes on to a verdict wait, which this modem leaves silent.
    {"drain_0_loader_first", "fault=payload_status:0:1", When::never, 0, 0, 13, 13, Took::part,
     Took::nothing, 1},
    {"drain_0_loader_middle", "fault=payload_status:0:3000", When::never, 0, 0, 13, 13, Took::part,
     Took::nothing, 1},
    {"drain_0_loader_last", "fault=payload_status:0:6178", When::never, 0, 0, 13, 13, Took::part,
     Took::nothing, 1},
    {"drain_0_code_first", "fault=payload_status:0:1:2", When::never, 0, 0, 13, 13, Took::whole,
     Took::part, 2},
    {"drain_0_code_middle", "fault=payload_status:0:150000:2", When::never, 0, 0, 13, 13,
     Took::whole, Took::part, 2},
    {"drain_0_code_last", "fault=payload_status:0:324045:2", When::never, 0, 0, 13, 13, Took::whole,
     Took::part, 2},
    // After a 0 in the drain wait a 20 cannot be about the payload: part of it was never sent.
    {"zero_then_20_loader", "fault=payload_status:0:3000", When::crc_line, 1, 20, 32, 32,
     Took::part, Took::nothing, 1},
    {"zero_then_20_code", "fault=payload_status:0:150000:2", When::crc_line, 2, 20, 32, 32,
     Took::whole, Took::part, 2},

    // On the queueing path: every byte but 24 to 29 is 32. At the start of a phase the run
    // ends before the first byte is on the line.
    {"queue_20_loader_first", "", When::phase_start, 1, 20, 32, 32, Took::nothing, Took::nothing,
     0},
    {"queue_0_loader_first", "", When::phase_start, 1, 0, 32, 32, Took::nothing, Took::nothing, 0},
    {"queue_20_code_first", "", When::phase_start, 2, 20, 32, 32, Took::whole, Took::nothing, 1},
    {"queue_0_code_first", "", When::phase_start, 2, 0, 32, 32, Took::whole, Took::nothing, 1},
    {"queue_20_code_middle", "", When::block, 25, 20, 32, 32, Took::whole, Took::part, 1},
    {"queue_0_code_middle", "", When::block, 25, 0, 32, 32, Took::whole, Took::part, 1},

    // As the verdict: a 20 while the last bytes are still in the UART, and a 0.
    {"verdict_20_loader_while_leaving", "fault=payload_status:20:6185", When::never, 0, 20, 32, 32,
     Took::part, Took::nothing, 1},
    {"verdict_20_code_while_leaving", "fault=payload_status:20:324059:2", When::never, 0, 20, 32,
     32, Took::whole, Took::part, 2},
    {"verdict_0_loader", "fault=verdict:0", When::never, 0, 0, 32, 32, Took::whole, Took::nothing,
     1},
    {"verdict_0_code", "fault=verdict:0:2", When::never, 0, 0, 32, 32, Took::whole, Took::whole, 2},
    {"verdict_20_after_whole_images", "", When::never, 0, 0, 20, 0, Took::whole, Took::whole, 2},
};

// Sends the row's byte at its moment, from inside the program's write to standard output.
class Injector {
  public:
    explicit Injector(const LookAlike& row) : row_(row) {}

    void on_stdout(const char* bytes, size_t length) {
        raw_.append(bytes, length);
        if (fired_ || row_.when == When::never) return;
        if (!due(bytes, length)) return;
        fired_ = true;
        vpc::Machine& machine = *vpc::Machine::bound();
        const std::string byte(1, row_.byte);
        if (row_.when == When::crc_line)
            machine.schedule(machine.now_ns() + 50'000'000,
                             [&machine, byte] { peer_bytes(machine, byte); });
        else
            let_line_deliver(machine, byte);
    }
    bool fired() const { return fired_ || row_.when == When::never; }

  private:
    bool due(const char* bytes, size_t length) {
        switch (row_.when) {
        case When::phase_start:
            return ends_with(raw_, row_.n == 1 ? "  Transmitting Loader...\r\n"
                                               : "  Transmitting Modem Code...\r\n");
        case When::block:
            return length == 1 && static_cast<uint8_t>(bytes[0]) == 0xDB && ++blocks_ == row_.n;
        case When::crc_line:
            return count_of(raw_, "  Modem Calculating CRC...\r\n") == static_cast<size_t>(row_.n);
        case When::never:
            break;
        }
        return false;
    }

    const LookAlike& row_;
    std::string raw_;
    int blocks_ = 0;
    bool fired_ = false;
};

class LooksLikeSuccess : public testing::TestWithParam<LookAlike> {};

TEST_P(LooksLikeSuccess, OnlyAVerifiedVerdictSucceeds) {
    const LookAlike& row = GetParam();
    Injector injector(row);
    sim::SimConfig config = config_for({"/P"}, row.options);
    config.files["nvx.cfg"] = "ATZ\n";
    config.on_stdout = [&injector](const char* bytes, size_t length) {
        injector.on_stdout(bytes, length);
    };
    sim::SimResult r = sim::run_sim(config);
    EXPECT_CLEAN_UP(r);
    ASSERT_TRUE(injector.fired());
    EXPECT_EQ(r.exit_code, row.exit_code) << r.output;
    EXPECT_EQ(count_of(r.output, "  Modem Calculating CRC..."),
              static_cast<size_t>(row.verdict_waits))
        << r.output;
    // The final report is the last thing printed: the status's own message.
    EXPECT_TRUE(
        ends_with(r.output, expected::status_line(row.status, static_cast<uint8_t>(row.byte))))
        << r.output;
    EXPECT_EQ(took(r.modem.loader, 1), row.loader);
    EXPECT_EQ(took(r.modem.code, 2), row.code);
    // The configuration script runs after a success and only then.
    EXPECT_EQ(count_of(r.output, "Now running configuration file..."),
              row.exit_code == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Bytes, LooksLikeSuccess, testing::ValuesIn(look_alikes),
                         [](const testing::TestParamInfo<LookAlike>& info) {
                             return std::string(info.param.name);
                         });

// The check that run_sim makes after every run, on records made to order: the loader ends at
// 1 ms (its 20 at 2 ms), the code's payload starts at 5 ms and ends at 10 ms.
TEST(FalseSuccessCheck, ExitCodeZeroNeedsBothImagesWholeAndEachAnsweredAfterItsEnd) {
    const uint64_t ms = 1000000;
    std::vector<uint8_t> short_code = modem::expected_image(2);
    short_code.pop_back();
    std::vector<uint8_t> changed_loader = modem::expected_image(1);
    changed_loader[100] ^= 0x01;
    const std::vector<uint8_t> loader = modem::expected_image(1), code = modem::expected_image(2);
    const uint64_t no_end = 0; // the payload never ended at the modem
    const struct {
        const char* name;
        int exit_code;
        bool with_modem;
        std::vector<uint8_t> loader, code;
        int code_verdict;
        uint64_t code_end_ns, code_20_ns;
        const char* options;
        bool broken;
    } rows[] = {
        {"verified", 0, true, loader, code, 20, 10 * ms, 11 * ms, "", false},
        {"no_modem", 0, false, {}, {}, -1, 10 * ms, 11 * ms, "", true},
        {"code_short_by_a_byte", 0, true, loader, short_code, 20, 10 * ms, 11 * ms, "", true},
        {"loader_changed", 0, true, changed_loader, code, 20, 10 * ms, 11 * ms, "", true},
        {"code_verdict_25", 0, true, loader, code, 25, 10 * ms, 11 * ms, "", true},
        {"failure_exit_not_judged", 25, true, changed_loader, short_code, 25, 10 * ms, 11 * ms, "",
         false},
        {"lying_modem_not_judged", 0, true, changed_loader, short_code, 20, 10 * ms, 11 * ms,
         "loader_crc=none", false},
        // A 20 begun before the modem had the last byte is no answer to the image, and no
        // option that lets the modem lie excuses the program for taking it.
        {"code_20_begun_before_its_end", 0, true, loader, short_code, -1, no_end, 9 * ms, "", true},
        {"forced_20_begun_before_the_end", 0, true, loader, short_code, -1, no_end, 9 * ms,
         "fault=payload_status:20:324060:2", true},
        {"lying_modem_20_before_the_end", 0, true, loader, code, 20, 10 * ms, 10 * ms - 1,
         "code_crc=none", true},
        // A line that holds the modem's characters back in that phase can hide it: not judged.
        {"line_delay_hides_an_early_20", 0, true, loader, short_code, -1, no_end, 9 * ms,
         "fault=tx_delay:5:1:2", false},
        {"line_delay_in_another_phase", 0, true, loader, short_code, -1, no_end, 9 * ms,
         "fault=tx_delay:5:1:1", true},
    };
    for (const auto& row : rows) {
        modem::ModemRecord record;
        record.loader.raw = row.loader;
        record.loader.verdict = 20;
        record.code.raw = row.code;
        record.code.verdict = row.code_verdict;
        record.milestones.push_back({modem::Milestone::payload_complete, 1, 1 * ms});
        record.milestones.push_back({modem::Milestone::payload_started, 2, 5 * ms});
        if (row.code_end_ns != no_end)
            record.milestones.push_back({modem::Milestone::payload_complete, 2, row.code_end_ns});
        record.sent.push_back({2 * ms, 2 * ms + 173611, 20, 57600});
        record.sent.push_back({row.code_20_ns, row.code_20_ns + 173611, 20, 57600});
        modem::ModemOptions options;
        std::string error;
        ASSERT_TRUE(modem::parse_modem_options(row.options, options, error)) << error;
        const std::string why =
            sim::false_success(row.exit_code, row.with_modem ? &record : nullptr, options);
        EXPECT_EQ(!why.empty(), row.broken) << row.name << ": " << why;
    }
}

// The runs: a 20 begun before the modem had the last byte, at three rates and on two
// PCs. The program now takes it for an unexpected byte; had it succeeded, the check would say so.
TEST(FalseSuccessCheck, ATwentyBeforeTheLastByteIsAnUnexpectedByte) {
    const struct {
        const char* pc;
        const char* rate;
    } runs[] = {{"fast", "/B=57600"}, {"fast", "/B=19200"}, {"386sx-16", "/B=115200"}};
    const std::string options = "fault=payload_status:20:324060:2";
    for (const auto& run : runs) {
        sim::SimConfig config = config_for({"/Q", run.rate}, options);
        config.pc = *vpc::find_pc_profile(run.pc);
        sim::SimResult r = sim::run_sim(config);
        EXPECT_CLEAN_UP(r);
        EXPECT_EQ(r.exit_code, 32) << run.pc << " " << run.rate;
        EXPECT_EQ(r.modem.code.raw.size(), 324060u);
        modem::ModemOptions parsed;
        std::string error;
        ASSERT_TRUE(modem::parse_modem_options(options, parsed, error));
        EXPECT_NE(sim::false_success(0, &r.modem, parsed), "") << run.pc << " " << run.rate;
    }
}

} // namespace
} // namespace download
