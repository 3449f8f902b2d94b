// One whole run of the program on the virtual PC, whatever is on its line: the PC built,
// the line attached by the caller (the simulated modem, a tty), the program run, the PC's
// state checked after it. zep-sim, zep and every end-to-end test build on it.
#pragma once
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "front/clean_up.h"
#include "front/key_script.h"
#include "vpc/machine.h"
#include "vpc/pc_profile.h"

namespace front {

struct RunConfig {
    std::vector<std::string> arguments; // the program's own, without its path
    uint64_t seed = 1;
    bool realtime = false; // the clock follows real time, as a PC's would
    // A real clock of the caller's own (zep's, with a tty behind it), or none.
    vpc::RealClock* real_clock = nullptr;
    // The PC's UARTs, when not the four COM ports.
    std::vector<vpc::UartSpec> uarts;
    uint8_t max_hold_windows = 3;
    vpc::PcProfile pc = *vpc::find_pc_profile("fast"); // how fast the PC is
    vpc::UartStart uart_start;                         // the UARTs as a previous program left them
    bool trace = false;
    // The program stops after the modem's identification and refuses it (--identify).
    bool identify_only = false;
    bool break_checking_before = false; // DOS's BREAK setting before the run
    std::vector<KeyStroke> keys;        // typed from the start of the run
    // Asked for a key when the program waits for one that nothing else will bring.
    std::function<int()> key_source;
    std::function<void()> host_poll;          // every few idle turns: keys typed meanwhile, signals
    std::map<std::string, std::string> files; // the DOS current directory
    std::string host_directory;               // files not in the table come from here, when set
    // A CodeImage byte (offset in the whole stream) damaged for this run, or -1.
    int32_t damaged_code_byte = -1;
    // Adjusts the virtual PC before it is built: an XT, another IRQ's wiring.
    std::function<void(vpc::MachineConfig&)> configure_machine;
    // Puts what is on the line once the PC is built, before the keys: the simulated
    // modem, a tty. A reason in the answer is a configuration error: nothing runs.
    std::function<std::string(vpc::Machine&)> attach_line;
    // Called with the bound machine before the program starts: records, console, expectations.
    std::function<void(vpc::Machine&)> before_run;
    std::function<void(const char*, size_t)> on_stdout;
    // False: RunResult's output stays empty (on_stdout sees it all), so that
    // memory does not grow with the output.
    bool keep_output = true;
};

// What the program held as it returned: its status and its port settings.
struct ProgramEnd {
    int16_t status = 0;            // the run's last status
    uint8_t modem_status_byte = 0; // the last byte the modem gave as a status
    uint8_t com_port = 0;          // 1 to 4, 5 = an address of its own (/A)
    uint16_t base_address = 0;
    uint8_t irq = 0;
    uint32_t bit_rate = 0;
};

struct RunResult {
    std::string error;     // a bad configuration: nothing ran
    std::string error_see; // the help option that explains it
    int exit_code = -1;
    std::string output;     // standard output, line ends as a host shows them
    std::string output_raw; // standard output as DOS wrote it
    CleanUp clean_up;
    ProgramEnd program_end;
    uint64_t virtual_ns = 0;
    double wall_seconds = 0;                    // the run's own, without the operator's time
    double operator_seconds = 0;                // spent waiting in key_source
    std::unique_ptr<vpc::RealClock> real_clock; // with realtime; outlives the machine
    std::unique_ptr<vpc::Machine> machine;      // the machine as the run left it
};

RunResult run_program(const RunConfig& config);

} // namespace front
