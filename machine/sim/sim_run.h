// One whole run of the program on the virtual PC with the simulated modem on
// its line: what zep-sim does, and what every end-to-end test builds on.
#pragma once
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modem/modem_record.h"
#include "vpc/machine.h"

namespace sim {

struct SimConfig {
    std::vector<std::string> arguments; // the program's own, without its path
    std::string modem_options;          // e.g. "country=4,fault=verdict:25"
    bool with_modem = true;
    bool modem_outside = false;  // the line goes out of the process (zep): no record to check
    uint16_t modem_uart = 0x2F8; // the modem hangs on COM 2, the program's default port
    uint64_t seed = 1;
    bool realtime = false; // the clock follows real time, as a PC's would
    // A real clock of the caller's own (zep's, with a tty behind it), or none.
    vpc::RealClock* real_clock = nullptr;
    // The PC's UARTs, when not the four COM ports.
    std::vector<vpc::UartSpec> uarts;
    uint8_t max_hold_windows = 3;
    std::string pc = "fast";   // a vpc::PcProfile by name: how fast the PC is
    vpc::UartStart uart_start; // the UARTs as a previous program left them
    bool trace = false;
    bool break_checking_before = false; // DOS's BREAK setting before the run
    std::string keys;                   // typed from the start of the run (sim/key_script.h)
    // Asked for a key when the program waits for one that nothing else will bring.
    std::function<int()> key_source;
    std::function<void()> host_poll;          // every few idle turns: keys typed meanwhile, signals
    std::map<std::string, std::string> files; // the DOS current directory
    std::string host_directory;               // files not in the table come from here, when set
    // A CodeImage byte (offset in the whole stream) damaged for this run, or -1.
    int32_t damaged_code_byte = -1;
    // Adjusts the virtual PC before it is built: an XT, another IRQ's wiring.
    std::function<void(vpc::MachineConfig&)> configure_machine;
    // Called with the bound machine before the program starts: keys, expectations.
    std::function<void(vpc::Machine&)> before_run;
    std::function<void(const char*, size_t)> on_stdout;
    // False: SimResult's output stays empty (on_stdout sees it all), so that
    // memory does not grow with the output.
    bool keep_output = true;
};

// What must hold after every run, whatever its outcome.
struct CleanUp {
    bool vectors_restored = true;  // 0x09, 0x1C and 8..15 as the BIOS had them
    bool irq_mask_as_found = true; // the port's IRQ mask bits at the 8259s as the run found them
    bool break_checking_as_found = true; // DOS's BREAK setting as the run found it
    bool cursor_normal = true;
    bool files_closed = true;
    bool interrupts_on = true;
    bool no_false_success = true; // exit code 0 only with both images held and verified
    std::vector<std::string> failures;
    bool ok() const { return failures.empty(); }
};

struct SimResult {
    std::string error;     // a bad configuration: nothing ran
    std::string error_see; // the help option that explains it
    int exit_code = -1;
    std::string output;     // standard output, line ends as a host shows them
    std::string output_raw; // standard output as DOS wrote it
    modem::ModemRecord modem;
    CleanUp clean_up;
    uint64_t virtual_ns = 0;
    double wall_seconds = 0;                    // the run's own, without the operator's time
    double operator_seconds = 0;                // spent waiting in key_source
    std::unique_ptr<vpc::RealClock> real_clock; // with --realtime; outlives the machine
    std::unique_ptr<vpc::Machine> machine;      // the machine as the run left it
};

SimResult run_sim(const SimConfig& config);

} // namespace sim
