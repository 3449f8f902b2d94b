// zep-report: draws a run from its report (--report=FILE of zep, zep-sim or a station):
//   zep-report --svg=FILE.svg REPORT.json
#include <cstdio>
#include <string>

#include "front/json_reader.h"
#include "front/report_reader.h"
#include "front/timeline_svg.h"
#include "front/whole_file.h"
#include "host/command_line.h"
#include "host/exit_codes.h"
#include "host/printable.h"

namespace {

// Ends at the options heading because main appends the parser's own list to it.
const char* const help_text =
    "usage: zep-report --svg=FILE.svg REPORT.json\n"
    "Draws the run a report tells of as a timeline, a plain SVG: the phases as bands, the\n"
    "bytes sent against time with the line's limit, XOFF and XON as ticks, the modem's status\n"
    "bytes as marks, the final status in the title.\n"
    "\n"
    "options:\n";

// A report is a few hundred kilobytes; one far larger is not one.
const long max_report_bytes = 64L << 20;

// Appends the file to text, or sets error and returns false; text may then hold part of the file.
// The size is checked after each block instead of being asked for first, so input without a known
// length is bounded too, and text passes the limit by one buffer at most.
bool read_file(const std::string& path, std::string& text, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
        if (static_cast<long>(text.size()) > max_report_bytes) {
            std::fclose(f);
            error = path + " is too large for a report";
            return false;
        }
    }
    // A zero from fread means the end or an error; only ferror tells them apart, and it has to be
    // asked before the file is closed.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) error = "reading " + path + " failed";
    return !failed;
}

} // namespace

int main(int argc, char** argv) {
    std::string svg_path;
    bool help = false;
    host::OptionParser parser("zep-report");
    parser.value("--svg", "FILE.svg", "where the picture goes", [&](const std::string& value) {
        svg_path = value;
        return std::string();
    });
    parser.flag("--help", "this text", [&] { help = true; });
    parser.alias("-h", "--help");
    host::CommandLine line = parser.parse(argc, argv);
    // A bad option is reported even beside --help, while --help itself is answered before the
    // check for a picture and a report.
    if (!line.ok) return parser.report(line);
    if (help) {
        fputs((help_text + parser.help()).c_str(), stdout);
        return 0;
    }
    if (svg_path.empty() || line.program_arguments.size() != 1)
        return parser.report("wants --svg=FILE.svg and one report");
    const std::string& report_path = line.program_arguments[0];
    std::string text, error;
    front::JsonValue document;
    front::ReadReport report;
    // Each step needs the result of the one before, and the first to fail ends the chain. An
    // unreadable or malformed report exits like a usage error.
    if (!read_file(report_path, text, error) || !front::parse_json(text, document, error) ||
        !front::read_report(document, report, error))
        return parser.report(report_path + ": " + error);
    std::string svg =
        front::timeline_svg(report.story, report.end.status, document["final"]["message"].text,
                            report.run_ns, report.exit_code, report.program);
    // The picture is complete in memory before anything is written, so a report that was refused
    // leaves an earlier picture untouched.
    error = front::write_whole_file(svg_path, svg);
    if (!error.empty()) {
        fprintf(stderr, "zep-report: %s\n", host::printable(error).c_str());
        return host::exit_output_failed;
    }
    return 0;
}
