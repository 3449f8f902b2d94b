#include "modem/modem_on_line.h"

namespace modem {
namespace {

std::vector<LineFault> line_faults_in(const ModemOptions& options) {
    std::vector<LineFault> out;
    for (const Fault& fault : options.faults) {
        LineFault line_fault;
        if (line_fault_of(fault, line_fault)) out.push_back(line_fault);
    }
    return out;
}

uint64_t frame_ns(uint32_t bit_rate) {
    return 10'000'000'000ULL / bit_rate;
}

} // namespace

ModemOnLine::ModemOnLine(ModemLink& line, const ModemOptions& options)
    : line_(line), faults_(line_faults_in(options), line.now_ns()), modem_(*this, options) {}

void ModemOnLine::on_char(uint8_t byte, uint32_t bit_rate, uint64_t end_ns) {
    const LineOutcome c = faults_.pass(LineDirection::to_modem, byte, bit_rate, end_ns);
    for (uint8_t i = 0; i < c.copies; ++i) modem_.on_char(c.byte, c.bit_rate, end_ns);
}

void ModemOnLine::transmit(uint8_t byte, uint32_t bit_rate) {
    const uint64_t end = line_.transmit_idle_at() + frame_ns(bit_rate);
    const LineOutcome c = faults_.pass(LineDirection::to_pc, byte, bit_rate, end);
    for (uint32_t i = 0; i < c.noise; ++i) line_.transmit(line_noise_byte(i), c.bit_rate);
    for (uint8_t i = 0; i < c.copies; ++i) line_.transmit(c.byte, c.bit_rate);
}

} // namespace modem
