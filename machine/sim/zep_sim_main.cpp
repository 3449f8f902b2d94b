// zep-sim: the whole program on the virtual PC, the simulated modem on its
// line, in virtual time. Its own options come first; everything from the first
// argument that is not one of them on is the program's command line.
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/command_line.h"
#include "host/exit_codes.h"
#include "host/printable.h"
#include "host/screen_text.h"
#include "host/signals.h"
#include "host/standard_output.h"
#include "modem/fault_catalogue.h"
#include "modem/modem_options.h"
#include "sim/operator_console.h"
#include "sim/run_records.h"
#include "sim/run_summary.h"
#include "sim/sim_options.h"
#include "sim/sim_run.h"

namespace {

void list_faults() {
    printf("%-28s %6s %5s  %s\n", "fault", "status", "exit", "what the modem does");
    for (size_t i = 0; i < modem::fault_catalogue_size(); i++) {
        const modem::CatalogueEntry& e = modem::fault_catalogue()[i];
        printf("%-28s %6d %5u  %s\n", e.name, e.final_status, e.exit_code, e.description);
        printf("%-28s %14s  --modem=%s\n", "", "", e.options);
    }
}

// Where a path the program's DOS looked at lies, in words a user can find it by.
std::string shown_path(const std::string& path) {
    char resolved[PATH_MAX];
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (realpath(directory.c_str(), resolved)) directory = resolved;
    return host::printable(directory + "/" + name);
}

// The program says nothing when a file is missing or unreadable (DOS only
// gives it a failed call); the user learns here where DOS looked and why.
void report_file_problems(const vpc::Dos& dos) {
    for (const vpc::Dos::FileProblem& p : dos.file_problems()) {
        int code = static_cast<int>(p.error);
        if (!p.on_read && p.error == vpc::DosError::file_not_found) {
            std::string path = shown_path(p.path);
            fprintf(stderr, "zep-sim: DOS found no file %s in %s\n",
                    host::printable(p.name).c_str(), path.substr(0, path.rfind('/')).c_str());
        } else {
            fprintf(stderr, "zep-sim: DOS could not %s %s: %s (DOS error %d)\n",
                    p.on_read ? "read" : "open", shown_path(p.path).c_str(),
                    host::printable(p.reason).c_str(), code);
        }
    }
}

} // namespace

// The exit code for what zep-sim itself printed: 0, or the output failure's.
int after_printing() {
    std::string why;
    if (host::standard_output_ok(why)) return 0;
    fprintf(stderr, "zep-sim: standard output could not be written: %s\n", why.c_str());
    return host::exit_output_failed;
}

int main(int argc, char** argv) {
    host::guard_standard_descriptors();
    sim::SimOptions options;
    int refused = sim::parse_sim_command_line(argc, argv, options);
    if (refused >= 0) return refused;
    switch (options.action) {
    case sim::SimOptions::Action::help:
        fputs(sim::sim_help_text().c_str(), stdout);
        return after_printing();
    case sim::SimOptions::Action::version:
        printf("zep-sim %s\n", ZEP_VERSION);
        return after_printing();
    case sim::SimOptions::Action::list_faults:
        list_faults();
        return after_printing();
    case sim::SimOptions::Action::modem_help:
        fputs(modem::describe_options().c_str(), stdout);
        return after_printing();
    case sim::SimOptions::Action::run:
        break;
    }
    sim::SimConfig& config = options.config;

    // A fault's own settings first, so that explicit --modem settings win.
    config.modem_options = options.fault_options;
    if (!options.modem_options.empty())
        config.modem_options += (config.modem_options.empty() ? "" : ",") + options.modem_options;

    sim::RunRecords records;
    if (!options.trace_file.empty() && !records.open_trace(options.trace_file)) {
        fprintf(stderr, "zep-sim: --trace: cannot write %s: %s (see zep-sim --help)\n",
                host::printable(options.trace_file).c_str(), records.error().c_str());
        return host::exit_usage;
    }
    if (options.log)
        records.enable_log([](const std::string& line) {
            fprintf(stderr, "%s\n", line.c_str());
            fflush(stderr);
        });

    host::install_signals(host::EndSignals::end_now);
    sim::ConsoleOptions console_options;
    console_options.raw = options.raw;
    console_options.timestamps = options.timestamps;
    console_options.keys_from_input = config.keys.empty();
    console_options.before_wait = [&records] { records.flush(); }; // the wait may never end
    sim::OperatorConsole console(console_options);
    config.before_run = [&records, &config, &console](vpc::Machine& m) {
        records.attach(m, config.modem_uart);
        console.attach(m);
    };
    config.on_stdout = [&console](const char* bytes, size_t length) {
        console.on_stdout(bytes, length);
    };
    config.keep_output = false;
    config.key_source = [&console] { return console.key_source(); };
    config.host_poll = [&console] { console.poll(); };

    sim::SimResult result = sim::run_sim(config);
    console.finish();
    if (!result.error.empty())
        return host::report_usage_error("zep-sim", result.error, result.error_see);

    if (options.show_screen || options.show_attributes) {
        host::TextScreen screen = sim::text_screen(result.machine->screen());
        fputs(host::screen_as_text(screen).c_str(), stderr);
        if (options.show_attributes) fputs(host::screen_attributes(screen).c_str(), stderr);
    }
    bool records_written = records.finish(result.virtual_ns);
    if (!records_written)
        fprintf(stderr, "zep-sim: --trace: writing %s failed: %s\n",
                host::printable(options.trace_file).c_str(), records.error().c_str());
    report_file_problems(result.machine->dos());
    for (const std::string& failure : result.clean_up.failures)
        fprintf(stderr, "zep-sim: clean-up: %s\n", failure.c_str());
    for (const std::string& fault : result.machine->faults())
        fprintf(stderr, "zep-sim: machine: %s\n", fault.c_str());
    std::string lost;
    bool output_ok = host::standard_output_ok(lost);
    if (!output_ok)
        fprintf(stderr, "zep-sim: standard output could not be written: %s\n", lost.c_str());
    int code =
        host::final_exit_code(result.exit_code, result.clean_up.ok(), output_ok && records_written);
    if (code != result.exit_code)
        fprintf(stderr, "zep-sim: exit %d in place of the program's %d (see zep-sim --help)\n",
                code, result.exit_code);
    fprintf(stderr, "%s\n", sim::summary_line(result, code).c_str());
    std::string overruns = sim::overrun_line(result);
    if (!overruns.empty()) fprintf(stderr, "%s\n", overruns.c_str());
    fprintf(stderr, "zep-sim: replay: %s\n", host::printable(sim::replay_command(options)).c_str());
    return code;
}
