// One run of the fault campaign, drawn from its seed alone: the modem, the
// switches, nvx.cfg, the interleaving, faults of the modem and of the line,
// and what the operator presses when.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "sim/sim_run.h"

namespace campaign {

struct KeyPress {
    enum Kind : uint8_t { key, ctrl_c, ctrl_break } kind;
    char letter; // for `key`
    uint64_t at_ns;
};

struct Draw {
    uint64_t seed = 0;
    std::vector<std::string> arguments; // the program's switches
    std::string modem_options;          // empty with no modem
    bool with_modem = true;
    uint16_t modem_uart = 0x2F8;     // where the modem hangs
    bool port_matches = true;        // the switches name the modem's port
    std::vector<std::string> faults; // each fault= given, for the report
    bool lying_modem = false;        // its options let it answer 20 to a damaged stream
    bool asks_operator = false;      // neither /Q nor /P: the confirmation is shown
    uint32_t bit_rate = 57600;
    bool has_script = false;   // an nvx.cfg exists
    std::string script;        // its contents
    std::string pc = "fast";   // the PC's speed profile
    vpc::UartStart uart_start; // as a previous program left the UARTs
    uint64_t interleaving_seed = 1;
    uint8_t max_hold_windows = 3;
    std::vector<KeyPress> keys;  // the answer at the confirmation first, if any
    uint32_t random_presses = 0; // keys, Ctrl-C and Ctrl-Break at any moment
    uint64_t extra_time_ns = 0;  // time the drawn faults may add, for the bound
    // The 8259's acknowledge that long after the CPU takes an interrupt, noise pulses on the
    // port's IRQ line (at, width in ns), and the port on IRQ 7 (/I=7): spurious IRQ 7s.
    uint32_t inta_delay_ns = 0;
    std::vector<std::pair<uint64_t, uint32_t>> irq_pulses;
    uint8_t port_irq = 3; // the bus line of the port the program drives
    uint16_t port_uart = 0x2F8;
};

Draw draw_run(uint64_t seed);

// The sim configuration that runs the draw (keys are pressed by the caller's before_run).
sim::SimConfig sim_config(const Draw& draw);

// One line: the switches, the modem options, nvx.cfg's kind and the keys.
std::string describe(const Draw& draw);

} // namespace campaign
