/*
 * Runs the front end's program run with a simulated modem wired to one UART by a hook, then checks
 * the exit code against the modem's record.
 */
#include "sim/sim_run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "sim/false_success.h"
#include "sim/modem_attachment.h"

namespace sim {

SimResult run_sim(const SimConfig& config) {
    front::RunConfig run = config;
    std::unique_ptr<ModemAttachment> modem; // dies before the machine in the result
    if (config.with_modem) {
        run.attach_line = [&config, &modem](vpc::Machine& machine) {
            if (!machine.uart(config.modem_uart)) {
                // The longest text, 0xFFFF, takes six characters and the terminator, so eight
                // bytes hold any port.
                char base[8];
                snprintf(base, sizeof base, "0x%X", config.modem_uart);
                return std::string("the virtual PC has no UART at ") + base +
                       " to wire the modem to";
            }
            modem = std::make_unique<ModemAttachment>(machine, config.modem_uart, config.modem);
            return std::string();
        };
    }
    SimResult result;
    // Only the base part is assigned, so the modem's record keeps its defaults when there is an
    // error or no modem.
    static_cast<front::RunResult&>(result) = front::run_program(run);
    if (!result.error.empty()) return result;
    if (modem) result.modem = modem->record();
    const std::string promise_broken =
        false_success(result.exit_code, modem ? &result.modem : nullptr, config.modem);
    if (!promise_broken.empty()) result.clean_up.failures.push_back(promise_broken);
    return result;
}

} // namespace sim
