// zep-sim: the whole program on the virtual PC, the simulated modem on its
// line, in virtual time. Its own options come first; everything from the first
// argument that is not one of them on is the program's command line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "front/finish_run.h"
#include "front/identify_run.h"
#include "front/operator_console.h"
#include "front/report_option.h"
#include "front/run_records.h"
#include "host/exit_codes.h"
#include "host/printable.h"
#include "host/screen_text.h"
#include "host/signals.h"
#include "host/standard_output.h"
#include "modem/fault_catalogue.h"
#include "modem/modem_options.h"
#include "sim/run_summary.h"
#include "sim/sim_options.h"
#include "sim/sim_run.h"

namespace {

// With a name of up to 28 characters, the description has 43 characters before it and the options
// on the second line have 45, so they sit slightly indented under it.
void list_faults() {
    printf("%-28s %6s %5s  %s\n", "fault", "status", "exit", "what the modem does");
    for (size_t i = 0; i < modem::fault_catalogue_size(); i++) {
        const modem::CatalogueEntry& e = modem::fault_catalogue()[i];
        printf("%-28s %6d %5u  %s\n", e.name, e.final_status, e.exit_code, e.description);
        printf("%-28s %14s  --modem=%s\n", "", "", e.options);
    }
}

} // namespace

// The exit code for what zep-sim itself printed: 0, or the output failure's.
int after_printing() {
    // The callers print without looking at each result; a failed write shows up here instead,
    // before the exit code is settled.
    std::string why;
    if (host::standard_output_ok(why)) return 0;
    fprintf(stderr, "zep-sim: standard output could not be written: %s\n", why.c_str());
    return host::exit_output_failed;
}

int main(int argc, char** argv) {
    host::guard_standard_descriptors();
    sim::SimOptions options;
    int refused = sim::parse_sim_command_line(argc, argv, options);
    // A result of -1 lets the run go on; 0 or more is the exit code to leave with.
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
    // A reference, so the hooks set below land in the options themselves, which run_sim and the
    // replay line both read.
    sim::SimConfig& config = options.config;

    front::RunRecords records;
    // The records start first because the report and the timeline are both started on them.
    if (!records.start("zep-sim", options.trace_file, options.log)) return host::exit_usage;
    front::ReportOption report;
    if (!report.start("zep-sim", options.report_file, records) ||
        !report.start_timeline(options.timeline_file, records))
        return host::exit_usage;
    // Has to come before the run, since finish_identification reads the story afterwards.
    if (config.identify_only) records.enable_story();

    host::install_signals(host::EndSignals::end_now);
    front::ConsoleOptions console_options;
    console_options.raw = options.raw;
    console_options.timestamps = options.timestamps;
    console_options.keys_from_input = options.keys.empty();
    console_options.before_wait = [&records] { records.flush(); }; // the wait may never end
    front::OperatorConsole console(console_options);
    // The hooks hold references to records, config and console, so these must outlive run_sim; as
    // locals of main declared before the call, they do.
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
    // The machine is looked into only after a run without error. Asking for attributes alone
    // prints the text as well, with the attributes after it.
    if (result.error.empty() && (options.show_screen || options.show_attributes)) {
        host::TextScreen screen = front::text_screen(result.machine->screen());
        fputs(host::screen_as_text(screen).c_str(), stderr);
        if (options.show_attributes) fputs(host::screen_attributes(screen).c_str(), stderr);
    }
    // The exit code is handed from step to step: finish_run sets it, and identification and the
    // report may each replace it, so the summary has to come after them to show the code that main
    // returns.
    int code = front::finish_run("zep-sim", result, records, console.input_ended());
    // A run that failed ends here, before the report is finished and the summary and replay lines
    // are printed.
    if (!result.error.empty()) return code;
    if (config.identify_only)
        code = front::finish_identification("zep-sim", result, records.story(), code);
    front::ReportHost report_host;
    std::string modem_text = sim::modem_option_text(options);
    // With port 2 and no modem options this reads "simulated modem on COM 2"; options a=b would
    // add " (--modem=a=b)".
    report_host.device = !config.with_modem
                             ? "nothing on the line"
                             : "simulated modem on COM " + std::to_string(options.port) +
                                   (modem_text.empty() ? "" : " (--modem=" + modem_text + ")");
    report_host.virtual_clock = !config.realtime;
    report_host.identify_only = config.identify_only;
    report_host.arguments = config.arguments;
    code = report.finish(report_host, result, records, code);
    fprintf(stderr, "%s\n", sim::summary_line(result, code).c_str());
    std::string overruns = sim::overrun_line(result);
    if (!overruns.empty()) fprintf(stderr, "%s\n", overruns.c_str());
    fprintf(stderr, "zep-sim: replay: %s\n", host::printable(sim::replay_command(options)).c_str());
    return code;
}
