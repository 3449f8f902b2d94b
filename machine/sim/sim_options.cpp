/*
 * Turns zep-sim's command line into a SimOptions. describe_sim_options registers the options with
 * handlers that store into the SimOptions by reference, and both the real parse and the help text
 * are built from that one registration. A value's handler answers with an error text, empty when
 * it took the value. --fault and --modem are kept as text during the parse; parse_sim_command_line
 * then joins them and parses the whole into config.modem, so their order on the command line does
 * not matter.
 */
#include "sim/sim_options.h"

#include "front/dos_directory.h"
#include "front/key_script.h"
#include "host/exit_codes.h"
#include "modem/fault_catalogue.h"
#include "modem/modem_options.h"
#include "vpc/pc_profile.h"

namespace sim {

namespace {

// Ends with the heading of the option list, because sim_help_text puts the parser's own list right
// after it.
const char* const help_head =
    "usage: zep-sim [options] [program switches]\n"
    "Runs ZEP on a simulated PC with a simulated modem on COM 2, in virtual time.\n"
    "Standard output is the program's own; a summary goes to standard error;\n"
    "the exit code is the program's (see below).\n"
    "\n"
    "options (before the program's switches; --opt=VALUE or --opt VALUE):\n";

const char* const help_examples =
    "\n"
    "examples:\n"
    "  zep-sim --keys=y                    a download as an operator sees it\n"
    "  zep-sim /Q                          a quiet download, no questions\n"
    "  zep-sim --fault=code_verdict_25 /Q  the modem reports a bad CRC of its code\n"
    "\n";

// The table's index is the COM number less one. COM 1 and 3 share IRQ 4, COM 2 and 4 share IRQ 3.
struct ComPort {
    uint16_t base;
    uint8_t irq;
};
// As the program's own COM table has them.
const ComPort com_ports[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

// The names joined with ", " for the help and the error of --pc, taken from the profile table so
// that a new profile shows up in both.
std::string pc_profile_names() {
    std::string names;
    for (size_t i = 0; i < vpc::pc_profile_count(); i++)
        names += (i ? ", " : "") + std::string(vpc::pc_profiles()[i].name);
    return names;
}

} // namespace

// The handlers keep references to `o`, so it must live as long as the parser is used.
void describe_sim_options(host::OptionParser& parser, SimOptions& o) {
    host::OptionSpec& modem_option =
        parser.value("--modem", "OPTIONS", "the simulated modem: key=value,... (see --modem-help)",
                     [&o](const std::string& value) {
                         // Parsed here only to report a mistake in this option at once; the result
                         // is dropped, and the text is parsed again together with the fault's
                         // options.
                         modem::ModemOptions checked;
                         std::string error;
                         if (!modem::parse_modem_options(value, checked, error)) return error;
                         o.modem_options = value;
                         return std::string();
                     });
    modem_option.see = "--modem-help";
    modem_option.allow_empty = true; // "--modem=": the modem's defaults
    parser
        .value("--fault", "NAME", "one fault from the catalogue (see --list-faults)",
               [&o](const std::string& value) {
                   const modem::CatalogueEntry* entry = modem::find_catalogue_entry(value.c_str());
                   if (!entry) return "no fault named '" + value + "'";
                   // Stored as option text, the same form as --modem takes, so that
                   // modem_option_text can join the two.
                   o.fault_options = entry->options;
                   return std::string();
               })
        .see = "--list-faults";
    parser.value("--keys", "TEXT",
                 "keys typed from the start of the run, comma-separated: text,\n"
                 "Enter, Esc, Tab, Space, Backspace, Comma, ^C (Ctrl-C), ^Break,\n"
                 "F1-F10 with Shift-, Alt- or Ctrl-, a pause @30s or @500ms\n"
                 "(--keys='y,@30s,^C'); without it the program's questions\n"
                 "are answered from standard input",
                 [&o](const std::string& value) {
                     // Parsed into a local list first, so a script with an error leaves the
                     // earlier keys as they were.
                     std::vector<front::KeyStroke> strokes;
                     std::string error = front::parse_key_script(value, strokes);
                     if (error.empty()) {
                         // The text is kept beside the strokes because replay_command writes it
                         // out again.
                         o.keys = value;
                         o.config.keys = strokes;
                     }
                     return error;
                 });
    parser.value("--seed", "N", "interleaving seed (default 1), 0 to 18446744073709551615",
                 [&o](const std::string& value) {
                     // The whole 64-bit range is allowed, so a seed printed by replay_command can
                     // be given back unchanged.
                     return host::parse_decimal(value, UINT64_MAX, o.config.seed);
                 });
    parser.value("--port", "N", "COM port 1-4 the modem is wired to (default 2)",
                 [&o](const std::string& value) {
                     uint64_t port = 0;
                     // parse_decimal answers with an error text, so a non-empty answer means
                     // failure. It is given 4 as the limit, and 0 is refused here because port - 1
                     // would then index far outside com_ports.
                     if (!host::parse_decimal(value, 4, port).empty() || port == 0)
                         return std::string("wants 1, 2, 3 or 4");
                     // For --port=3 this takes com_ports[2], base 0x3E8. The number itself is kept
                     // as well, for the replay command.
                     o.config.modem_uart = com_ports[port - 1].base;
                     o.port = static_cast<int>(port);
                     return std::string();
                 });
    parser.value("--pc", "NAME", "how fast the PC is: " + pc_profile_names() + " (default fast)",
                 [&o](const std::string& value) {
                     const vpc::PcProfile* pc = vpc::find_pc_profile(value.c_str());
                     if (!pc) return "no PC named '" + value + "': " + pc_profile_names();
                     o.config.pc = *pc;
                     return std::string();
                 });
    parser.flag("--realtime", "run in real time, as a PC would: the bar fills as you watch",
                [&o] { o.config.realtime = true; });
    parser.flag("--no-modem", "nothing on the line", [&o] { o.config.with_modem = false; });
    parser.flag("--identify",
                "only read the modem's identification and say whether ZEP fits it;\n"
                "the modem is refused, so it never erases (exit 0 when it fits)",
                [&o] { o.config.identify_only = true; });
    front::describe_dos_directory(parser, o.config.host_directory);
    parser.flag("--screen", "print the final 80x25 screen as text to standard error",
                [&o] { o.show_screen = true; });
    parser.flag("--screen-attributes",
                "print it with the attribute of every cell and a legend of the colours",
                [&o] { o.show_attributes = true; });
    parser.flag("--timestamps", "begin each output line with the virtual time in seconds",
                [&o] { o.timestamps = true; });
    parser.value("--trace", "FILE", "every port access, vector swap and line character to FILE",
                 [&o](const std::string& value) {
                     o.trace_file = value;
                     return std::string();
                 });
    parser.flag("--log", "the download's milestones, with the virtual time, to standard error",
                [&o] { o.log = true; });
    parser.value("--report", "FILE",
                 "the run's report, one JSON document, written to FILE at the end\n"
                 "of the run whatever its outcome (docs/report.schema.json)",
                 [&o](const std::string& value) {
                     o.report_file = value;
                     return std::string();
                 });
    parser.value("--timeline", "FILE.svg",
                 "the run drawn as a timeline, a plain SVG written at the end of the run",
                 [&o](const std::string& value) {
                     o.timeline_file = value;
                     return std::string();
                 });
    parser.flag("--raw", "standard output as DOS wrote it (CR LF, code page 437)",
                [&o] { o.raw = true; });
    // This flag and the three after it only record an action for the caller. The checks in
    // parse_sim_command_line still run, so a usage error is reported even beside --help.
    parser.flag("--list-faults", "the fault catalogue with the status each fault must end in",
                [&o] { o.action = SimOptions::Action::list_faults; });
    parser.flag("--modem-help", "the modem's option keys",
                [&o] { o.action = SimOptions::Action::modem_help; });
    parser.flag("--version", "zep-sim's version", [&o] { o.action = SimOptions::Action::version; });
    parser.flag("--help", "this text", [&o] { o.action = SimOptions::Action::help; });
    parser.alias("-h", "--help");
}

// Returns -1 when the options are good and the caller should go on; otherwise the error has been
// reported and the value is the exit code to end with.
int parse_sim_command_line(int argc, const char* const* argv, SimOptions& options) {
    host::OptionParser parser("zep-sim");
    // The default --dir, set before the options are described; replay_command leaves --dir out
    // while it has this value.
    options.config.host_directory = ".";
    describe_sim_options(parser, options);
    host::CommandLine line = parser.parse(argc, argv);
    if (!line.ok) return parser.report(line);
    // Asks whether --port was given, not what it holds: --port=2 equals the default and could not
    // be told from its absence by value.
    if (!options.config.with_modem && parser.given("--port"))
        return parser.report("--port wires the modem, --no-modem takes it away: give one");
    options.config.arguments = line.program_arguments;
    std::string error;
    // Has to wait until the whole line is parsed, since only then are both the fault's options and
    // the --modem text known. A combination that does not parse ends in a usage error that points
    // to --modem-help.
    if (!modem::parse_modem_options(modem_option_text(options), options.config.modem, error))
        return host::report_usage_error("zep-sim", error, "--modem-help");
    return -1;
}

// The fault's options come first, then those of --modem, with a comma only between two non-empty
// texts: "a=1" and "b=2" give "a=1,b=2", one alone stands as it is, and none gives "".
// replay_command uses the same text, so a replay gets the options the run had.
std::string modem_option_text(const SimOptions& options) {
    if (options.modem_options.empty()) return options.fault_options;
    return options.fault_options + (options.fault_options.empty() ? "" : ",") +
           options.modem_options;
}

std::string sim_help_text() {
    // Never read as options: the handlers need something to refer to while the help is made.
    // Declared before the parser, it also outlives it.
    SimOptions scratch;
    host::OptionParser parser("zep-sim");
    describe_sim_options(parser, scratch);
    return help_head + parser.help() + help_examples + host::exit_code_table("zep-sim");
}

} // namespace sim
