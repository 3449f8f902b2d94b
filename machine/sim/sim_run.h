// One whole run of the program on the virtual PC with the simulated modem on its line: what
// zep-sim does, and what every end-to-end test builds on. The run is the front end's; the
// modem and the check of exit code 0 against what it holds are the simulation's.
#pragma once
#include <stdint.h>

#include "front/run_program.h"
#include "modem/modem_options.h"
#include "modem/modem_record.h"

namespace sim {

struct SimConfig : front::RunConfig {
    modem::ModemOptions modem; // parsed where the options were read
    bool with_modem = true;
    uint16_t modem_uart = 0x2F8; // the modem hangs on COM 2, the program's default port
};

struct SimResult : front::RunResult {
    modem::ModemRecord modem;
};

// A run with the modem attached (unless with_modem is false: nothing on the line). Exit
// code 0 that the modem's record does not bear out is one more clean-up failure.
SimResult run_sim(const SimConfig& config);

} // namespace sim
