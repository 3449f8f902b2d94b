/*
 * Registers zep's own options on a parser and builds the help text around them. Registration only
 * stores callbacks; they fill the ZepOptions while the parser parses. It therefore has to come
 * before parsing, and before zep_help, which takes the option list from the same parser. Wording
 * that differs between hosts comes in through ZepHostText.
 */
#include "front/zep_options.h"

#include <stdio.h>

#include "front/dos_directory.h"
#include "host/exit_codes.h"
#include "host/standard_output.h"

namespace front {

// The callbacks keep a reference to o, so it must outlive every parse made with this parser. Those
// that store a value answer with an empty string, which the parser reads as accepted: no path is
// checked here.
void describe_zep_options(host::OptionParser& parser, ZepOptions& o, const ZepHostText& text) {
    parser.value("--device", text.device_value, text.device_help, [&o](const std::string& value) {
        o.device = value;
        return std::string();
    });
    parser.value("--trace", "FILE",
                 "every port access, vector swap, line character and tty speed\n"
                 "change to FILE, with the real time",
                 [&o](const std::string& value) {
                     o.trace_file = value;
                     return std::string();
                 });
    parser.flag("--log", text.log_help, [&o] { o.log = true; });
    parser.value("--report", "FILE",
                 "the run's report, one JSON document, written to FILE at the end\n"
                 "of the run whatever its outcome",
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
    parser.flag("--identify",
                "only read the modem's identification and say whether ZEP fits it;\n"
                "the modem is refused, so it never erases (exit 0 when it fits)",
                [&o] { o.identify = true; });
    describe_dos_directory(parser, o.directory);
    // Without a list_help the option is not registered at all, so the parser refuses --list as
    // unknown and the help does not mention it.
    if (text.list_help)
        parser.flag("--list", text.list_help, [&o] { o.action = ZepOptions::Action::list; });
    // These actions share one field, so the last one given wins: --version --help ends as help.
    parser.flag("--version", "zep's version", [&o] { o.action = ZepOptions::Action::version; });
    parser.flag("--help", "this text", [&o] { o.action = ZepOptions::Action::help; });
    parser.alias("-h", "--help");
}

// The text pointers are joined in unchecked, so none used here may be null; list_help is the one
// that may.
std::string zep_help(const host::OptionParser& parser, const ZepHostText& text) {
    return std::string("usage: zep [options] [program switches]\n"
                       "Replaces the firmware of a Norvane modem on a serial port: the program "
                       "as it runs on\na PC, its serial port bound to ") +
           text.port_kind + ".\n\n" + text.device_paragraph +
           "\n"
           "The program reads the modem commands of nvx.cfg from the DOS current directory: "
           "the\ncurrent directory, or --dir. A missing or unreadable nvx.cfg is said on "
           "standard error.\n"
           "\n"
           "options (before the program's switches; --opt=VALUE or --opt VALUE):\n" +
           parser.help() +
           "\n"
           "program switches:\n"
           "  /C=n  COM port 1-4    /B=n  bit rate 9600,19200,38400,57600,115200\n"
           "  /I=n  IRQ 2,3,4,5,7   /A=hex  the UART's I/O address (with /I: a custom port)\n"
           "  /Q    quiet           /P    no confirmation      /?  the program's own usage\n"
           "\n" +
           text.abort_paragraph + "\n" + text.examples + "\n" + host::exit_code_table("zep", true);
}

// Call this after the text has been printed, so that output that was lost does not exit with 0.
// The reason goes to standard error, since standard output is what failed.
int exit_after_printing() {
    std::string why;
    if (host::standard_output_ok(why)) return 0;
    fprintf(stderr, "zep: standard output could not be written: %s\n", why.c_str());
    return host::exit_output_failed;
}

} // namespace front
