// The line's faults on their own: which character of which direction each one strikes, from
// which start, and what becomes of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/line_faults.h"
#include "modem/modem_options.h"

namespace {

using modem::LineDirection;
using modem::Milestone;

constexpr LineDirection to_modem = LineDirection::to_modem;
constexpr LineDirection to_pc = LineDirection::to_pc;
constexpr uint64_t ms = 1'000'000;

std::vector<modem::LineFault> line_faults(const std::string& options) {
    modem::ModemOptions o;
    std::string error;
    EXPECT_TRUE(modem::parse_modem_options(options, o, error)) << error;
    std::vector<modem::LineFault> out;
    for (const modem::Fault& f : o.faults) {
        modem::LineFault line_fault;
        EXPECT_TRUE(modem::line_fault_of(f, line_fault)) << options;
        out.push_back(line_fault);
    }
    return out;
}

// One character offered to the line, and what must come out.
struct Step {
    Milestone reached; // given to the line before the character (none_yet: nothing)
    uint8_t phase;
    LineDirection direction;
    uint64_t end_ns;
    uint8_t byte;
    uint8_t want_byte;
    uint8_t want_copies;
    uint32_t want_noise;
    uint32_t want_rate;
};

constexpr Milestone none_yet = Milestone::wake_heard; // not a start of anything

struct LineCase {
    const char* name;
    const char* options;
    std::vector<Step> steps;
};

class LineFaultCase : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineFaultCase, StrikesTheCharacterItNames) {
    modem::LineFaults line(line_faults(GetParam().options), 0);
    int i = 0;
    for (const Step& s : GetParam().steps) {
        line.milestone({s.reached, s.phase, s.end_ns});
        const modem::LineOutcome out = line.pass(s.direction, s.byte, 57600, s.end_ns);
        EXPECT_EQ(out.byte, s.want_byte) << "step " << i;
        EXPECT_EQ(out.copies, s.want_copies) << "step " << i;
        EXPECT_EQ(out.noise, s.want_noise) << "step " << i;
        EXPECT_EQ(out.bit_rate, s.want_rate) << "step " << i;
        ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineFaultCase,
    ::testing::Values(
        // each direction has its own count
        LineCase{"directions_count_apart",
                 "fault=rx_drop:2,fault=tx_garble:1",
                 {{none_yet, 1, to_modem, 1 * ms, 0x1B, 0x1B, 1, 0, 57600},
                  {none_yet, 1, to_pc, 2 * ms, 0x3F, 0x9A, 1, 0, 57600},
                  {none_yet, 1, to_modem, 3 * ms, 0x1B, 0x1B, 0, 0, 57600},
                  {none_yet, 1, to_modem, 4 * ms, 0x1B, 0x1B, 1, 0, 57600},
                  {none_yet, 1, to_pc, 5 * ms, 0x51, 0x51, 1, 0, 57600}}},
        // a phase-2 fault counts from the loader's start, a phase-1 fault ends there
        LineCase{"phases_start_their_count",
                 "fault=rx_dup:3:2,fault=rx_drop:3:1",
                 {{none_yet, 1, to_modem, 1 * ms, 1, 1, 1, 0, 57600},
                  {none_yet, 1, to_modem, 2 * ms, 2, 2, 1, 0, 57600},
                  {Milestone::loader_running, 2, to_modem, 3 * ms, 3, 3, 1, 0, 57600},
                  {none_yet, 2, to_modem, 4 * ms, 4, 4, 1, 0, 57600},
                  {none_yet, 2, to_modem, 5 * ms, 5, 5, 2, 0, 57600},
                  {none_yet, 2, to_modem, 6 * ms, 6, 6, 1, 0, 57600}}},
        // the configuration commands are a phase of their own
        LineCase{"configuration_phase",
                 "fault=tx_rate:19200:1:3",
                 {{none_yet, 2, to_pc, 1 * ms, 20, 20, 1, 0, 57600},
                  {Milestone::config_mode, 3, to_pc, 2 * ms, 'A', 'A', 1, 0, 19200},
                  {none_yet, 3, to_pc, 3 * ms, 'T', 'T', 1, 0, 57600}}},
        // a payload fault counts from the payload's start, not the phase's
        LineCase{"payload_start",
                 "fault=payload_garble:2",
                 {{none_yet, 1, to_modem, 1 * ms, 1, 1, 1, 0, 57600},
                  {none_yet, 1, to_modem, 2 * ms, 2, 2, 1, 0, 57600},
                  {Milestone::payload_started, 1, to_modem, 3 * ms, ':', ':', 1, 0, 57600},
                  {none_yet, 1, to_modem, 4 * ms, '1', '1' ^ 0xA5, 1, 0, 57600},
                  {none_yet, 1, to_modem, 5 * ms, '0', '0', 1, 0, 57600}}},
        // a moment in ms: the first character that ends that long after the start, once
        LineCase{"moment_in_ms",
                 "fault=tx_drop:10ms:2",
                 {{Milestone::loader_running, 2, to_pc, 100 * ms, 1, 1, 1, 0, 57600},
                  {none_yet, 2, to_pc, 109 * ms, 2, 2, 1, 0, 57600},
                  {none_yet, 2, to_pc, 110 * ms, 3, 3, 0, 0, 57600},
                  {none_yet, 2, to_pc, 111 * ms, 4, 4, 1, 0, 57600}}},
        // several faults on one character all apply; a lost one stays lost
        LineCase{"together_on_one_character",
                 "fault=wake_noise:2,fault=tx_dup:1,fault=tx_garble:1:1:0x01,fault=rx_dup:1,"
                 "fault=rx_drop:1",
                 {{none_yet, 1, to_pc, 1 * ms, 0x3F, 0x3E, 2, 2, 57600},
                  {none_yet, 1, to_modem, 2 * ms, 0x1B, 0x1B, 0, 0, 57600}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineFault, EveryLineFormReadsAsOneAndNoModemFaultDoes) {
    for (int i = 0; i < modem::fault_form_count(); ++i) {
        const modem::FaultForm& form = modem::fault_forms()[i];
        modem::Fault fault;
        fault.kind = form.kind;
        for (int a = 0; a < form.arg_count; ++a) fault.args[a] = form.args[a].default_value;
        modem::LineFault line_fault;
        const bool on_line = modem::line_fault_of(fault, line_fault);
        bool has_moment = false;
        for (int a = 0; a < form.arg_count; ++a)
            has_moment = has_moment || form.args[a].form == modem::ArgForm::moment;
        // a line fault has a moment unless it is tied to the wake reply
        EXPECT_EQ(on_line, has_moment || form.kind == modem::FaultKind::wake_noise) << form.name;
        if (on_line) {
            EXPECT_GE(line_fault.phase, 1) << form.name;
            EXPECT_LE(line_fault.phase, 3) << form.name;
        }
    }
}

} // namespace
