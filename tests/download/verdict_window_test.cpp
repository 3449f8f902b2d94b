// Where a 20 stops being an unexpected byte and becomes the verdict: when it finished arriving
// a character after the last payload byte's stop bit left the PC's UART. Each row places the
// modem's 20 some bit times before or after that moment as the PC's line sees it, at three
// rates, on the fastest and the slowest PC, straight or with a line that holds the modem's 20
// back 1 ms on its way to the PC (then the modem must begin it 1 ms earlier for it to reach the
// PC at the same moment, before it has the last byte: no rule at the PC can see that).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_run.h"
#include "modem/earned_success.h"
#include "status_text.h"

namespace download {
namespace {

const uint32_t line_delay_ms = 1;

struct WindowRow {
    std::string name;
    const char* pc;
    uint32_t rate;
    bool delayed;
    int bits; // where the 20 ends at the PC, from a character after the last stop bit
};

// The line's delay in whole bit times, rounded down: a delayed row's 20 then ends less than a
// bit later than it names, so an early row stays early.
int delay_bits(uint32_t rate) {
    return static_cast<int>(line_delay_ms * rate / 1000);
}

// The PC's own latency (its interrupt entry when the transmitter empties, one turn of the
// verdict wait) lies on the line's safe side: a 20 that ends that little after the moment is
// still refused. Measured: under 1 bit time at 57,600 on the fast PC, 2 at 115,200; on the
// 386SX-16 under 2 at 57,600 and 4 at 115,200.
int first_bit_believed(const char* pc, uint32_t rate) {
    const bool slow = std::string(pc) == "386sx-16";
    if (rate == 115200) return slow ? 4 : 2;
    if (rate == 57600) return slow ? 2 : 1;
    return 1;
}

std::vector<WindowRow> window_rows() {
    std::vector<WindowRow> rows;
    for (const char* pc : {"fast", "386sx-16"})
        for (uint32_t rate : {9600u, 57600u, 115200u})
            for (bool delayed : {false, true})
                for (int bits : {-10, -1, first_bit_believed(pc, rate), 10}) {
                    std::string name = std::string(pc == std::string("fast") ? "fast" : "sx16") +
                                       "_" + std::to_string(rate) + (delayed ? "_delayed" : "") +
                                       (bits < 0 ? "_early_" : "_late_") +
                                       std::to_string(bits < 0 ? -bits : bits);
                    rows.push_back({name, pc, rate, delayed, bits});
                }
    return rows;
}

// The modem's fault that makes the 20 end `bits` from the moment at the PC: its own offset from
// the last byte's arrival is that less the line's delay in bit times.
std::string modem_options(const WindowRow& row) {
    std::string options = "flow=0";
    int at_modem = row.bits;
    if (row.delayed) {
        // The modem's first character 10 s into the loader's phase is the 20.
        options += ",fault=tx_delay:" + std::to_string(line_delay_ms) + ":10000ms:2";
        at_modem -= delay_bits(row.rate);
    }
    if (at_modem < 0)
        options += ",fault=early_status:20:" + std::to_string(-at_modem) + ":2";
    else
        options += ",fault=late_status:20:" + std::to_string(at_modem) + ":2";
    return options;
}

class VerdictWindow : public testing::TestWithParam<WindowRow> {};

TEST_P(VerdictWindow, ATwentyIsTheVerdictOnlyACharacterAfterTheLastStopBit) {
    const WindowRow& row = GetParam();
    const std::string options = modem_options(row);
    sim::SimConfig config = config_for({"/Q", "/B=" + std::to_string(row.rate)}, options);
    config.pc = *vpc::find_pc_profile(row.pc);
    sim::SimResult r = sim::run_sim(config);
    // Also: a success here is judged as after every run (a 20 the delaying line hid is a lie).
    EXPECT_CLEAN_UP(r);
    const bool believed = row.bits > 0;
    EXPECT_EQ(r.exit_code, believed ? 0 : 32) << options;
    EXPECT_TRUE(ends_with(r.output, expected::status_line(believed ? 20 : 32, 20))) << r.output;
    // Begun before the modem had the last byte, the 20 cost the image its end.
    const bool began_before_the_end = row.bits - (row.delayed ? delay_bits(row.rate) : 0) < 0;
    EXPECT_EQ(r.modem.code.raw == code_stream(), !began_before_the_end) << options;
    if (believed) {
        modem::ModemOptions parsed;
        std::string error;
        ASSERT_TRUE(modem::parse_modem_options(options, parsed, error)) << error;
        EXPECT_EQ(modem::judge_success(r.modem, parsed).success,
                  began_before_the_end ? modem::Success::lie : modem::Success::earned)
            << options;
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, VerdictWindow, testing::ValuesIn(window_rows()),
                         [](const testing::TestParamInfo<WindowRow>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace download
