// zep-sim: the whole program on the virtual PC, the simulated modem on its
// line, in virtual time. Its own options come first; everything from the first
// argument that is not one of them on is the program's command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "modem/fault_catalogue.h"
#include "modem/modem_options.h"
#include "sim/operator_keys.h"
#include "sim/output_stream.h"
#include "sim/sim_run.h"
#include "sim/trace_text.h"

namespace {

const char* const help_text =
    "usage: zep-sim [options] [program switches]\n"
    "Runs ZEP on a simulated PC with a simulated modem on COM 2, in virtual time.\n"
    "Standard output is the program's own; a summary goes to standard error;\n"
    "the exit code is the program's.\n"
    "\n"
    "options (before the program's switches):\n"
    "  --modem=OPTIONS   the simulated modem: key=value,... (see --modem-help)\n"
    "  --fault=NAME      one fault from the catalogue (see --list-faults)\n"
    "  --keys=TEXT       keys typed from the start of the run, e.g. --keys=y; without it\n"
    "                    the program's questions are answered from standard input\n"
    "  --seed=N          interleaving seed (default 1)\n"
    "  --port=N          COM port 1-4 the modem is wired to (default 2)\n"
    "  --no-modem        nothing on the line\n"
    "  --dir=PATH        the DOS current directory (default: this one; nvx.cfg is read there)\n"
    "  --screen          print the final 80x25 screen to standard error\n"
    "  --timestamps      begin each output line with the virtual time in seconds\n"
    "  --trace=FILE      write every port access, vector swap and line character to FILE\n"
    "  --raw             standard output exactly as DOS wrote it (CR LF, code page 437)\n"
    "  --list-faults     the fault catalogue with the status each fault must end in\n"
    "  --modem-help      the modem's option keys\n"
    "  --help            this text\n"
    "\n"
    "examples:\n"
    "  zep-sim --keys=y                    a download as an operator sees it\n"
    "  zep-sim /Q                          a quiet download, no questions\n"
    "  zep-sim --fault=code_verdict_25 /Q  the modem reports a bad CRC of the modem code\n";

const uint16_t com_bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

bool starts_with(const char* text, const char* prefix, const char** rest) {
    size_t n = strlen(prefix);
    if (strncmp(text, prefix, n) != 0) return false;
    *rest = text + n;
    return true;
}

void list_faults() {
    printf("%-28s %6s %5s  %s\n", "fault", "status", "exit", "what the modem does");
    for (size_t i = 0; i < modem::fault_catalogue_size(); i++) {
        const modem::CatalogueEntry& e = modem::fault_catalogue()[i];
        printf("%-28s %6d %5u  %s\n", e.name, e.final_status, e.exit_code, e.description);
        printf("%-28s %14s  --modem=%s\n", "", "", e.options);
    }
}

const char* find_fault(const std::string& name) {
    for (size_t i = 0; i < modem::fault_catalogue_size(); i++)
        if (name == modem::fault_catalogue()[i].name) return modem::fault_catalogue()[i].options;
    return nullptr;
}

int usage_error(const std::string& message) {
    fprintf(stderr, "zep-sim: %s (see zep-sim --help)\n", message.c_str());
    return 2;
}

std::string verdict_text(int verdict) {
    return verdict < 0 ? std::string("none") : std::to_string(verdict);
}

} // namespace

int main(int argc, char** argv) {
    sim::SimConfig config;
    config.host_directory = ".";
    bool show_screen = false, timestamps = false, raw = false;
    std::string trace_file, modem_options, fault_options;
    int i = 1;
    for (; i < argc; i++) {
        const char* arg = argv[i];
        const char* value = nullptr;
        if (strcmp(arg, "--") == 0) {
            i++;
            break;
        }
        if (strncmp(arg, "--", 2) != 0) break;
        if (strcmp(arg, "--help") == 0) {
            fputs(help_text, stdout);
            return 0;
        } else if (strcmp(arg, "--list-faults") == 0) {
            list_faults();
            return 0;
        } else if (strcmp(arg, "--modem-help") == 0) {
            fputs(modem::describe_options().c_str(), stdout);
            return 0;
        } else if (starts_with(arg, "--modem=", &value)) {
            modem_options = value;
        } else if (starts_with(arg, "--fault=", &value)) {
            const char* options = find_fault(value);
            if (!options) return usage_error(std::string("no fault named '") + value + "'");
            fault_options = options;
        } else if (starts_with(arg, "--keys=", &value)) {
            config.keys = value;
        } else if (starts_with(arg, "--seed=", &value)) {
            char* end = nullptr;
            config.seed = strtoull(value, &end, 10);
            if (*value == '\0' || *end != '\0') return usage_error("--seed wants a number");
        } else if (starts_with(arg, "--port=", &value)) {
            if (strlen(value) != 1 || value[0] < '1' || value[0] > '4')
                return usage_error("--port wants 1, 2, 3 or 4");
            config.modem_uart = com_bases[value[0] - '1'];
        } else if (strcmp(arg, "--no-modem") == 0) {
            config.with_modem = false;
        } else if (starts_with(arg, "--dir=", &value)) {
            config.host_directory = value;
        } else if (strcmp(arg, "--screen") == 0) {
            show_screen = true;
        } else if (strcmp(arg, "--timestamps") == 0) {
            timestamps = true;
        } else if (starts_with(arg, "--trace=", &value)) {
            trace_file = value;
            config.trace = true;
        } else if (strcmp(arg, "--raw") == 0) {
            raw = true;
        } else {
            return usage_error(std::string("unknown option '") + arg + "'");
        }
    }
    for (; i < argc; i++) config.arguments.push_back(argv[i]);

    // A fault's own settings first, so that explicit --modem settings win.
    config.modem_options = fault_options;
    if (!modem_options.empty())
        config.modem_options += (config.modem_options.empty() ? "" : ",") + modem_options;

    vpc::Machine* machine = nullptr;
    std::function<uint64_t()> clock;
    if (timestamps) clock = [&machine] { return machine ? machine->now_ns() : 0; };
    sim::OutputStream output(stdout, raw, clock);
    config.before_run = [&machine](vpc::Machine& m) { machine = &m; };
    config.on_stdout = [&output](const char* bytes, size_t length) { output.write(bytes, length); };

    sim::OperatorKeys operator_keys;
    if (config.keys.empty())
        config.key_source = [&operator_keys] { return operator_keys.next_key(); };

    sim::SimResult result = sim::run_sim(config);
    output.finish();
    if (!result.error.empty()) return usage_error("--modem: " + result.error);

    if (show_screen) fputs(result.machine->screen().dump().c_str(), stderr);
    if (!trace_file.empty()) {
        std::ofstream trace(trace_file);
        if (!trace) {
            fprintf(stderr, "zep-sim: cannot write the trace to %s\n", trace_file.c_str());
        } else {
            for (const vpc::TraceEntry& entry : result.machine->trace())
                trace << sim::trace_line(entry) << '\n';
        }
    }
    double virtual_s = static_cast<double>(result.virtual_ns) / 1e9;
    fprintf(stderr,
            "zep-sim: exit code %d; virtual time %.3f s, wall time %.3f s; modem verdicts: "
            "loader %s, code %s%s\n",
            result.exit_code, virtual_s, result.wall_seconds,
            verdict_text(result.modem.loader.verdict).c_str(),
            verdict_text(result.modem.code.verdict).c_str(),
            result.clean_up.ok() ? "" : "; CLEAN-UP FAILED");
    for (const std::string& failure : result.clean_up.failures)
        fprintf(stderr, "zep-sim: clean-up: %s\n", failure.c_str());
    for (const std::string& fault : result.machine->faults())
        fprintf(stderr, "zep-sim: machine: %s\n", fault.c_str());
    return result.exit_code;
}
