// What zep and zep.exe share around a run: their own options and their --help, the host's
// words for its ports put in by the host.
#pragma once
#include <string>

#include "host/command_line.h"

namespace front {

struct ZepOptions {
    enum class Action { run, help, version, list };
    Action action = Action::run;
    std::string device;
    std::string trace_file;
    std::string report_file;
    std::string timeline_file;
    std::string directory = ".";
    bool log = false;
    bool identify = false;
};

// The host's part of the text.
struct ZepHostText {
    const char* port_kind;        // "a Linux tty": what the PC's serial port is bound to
    const char* device_paragraph; // how the port is chosen, and what using it needs
    const char* device_value;     // --device's value: PATH, COMn
    const char* device_help;
    const char* list_help;       // --list's line, or none where the host has no --list
    const char* log_help;        // --log's line: what the host's log holds
    const char* abort_paragraph; // how a flash is aborted
    const char* examples;
};

void describe_zep_options(host::OptionParser& parser, ZepOptions& options, const ZepHostText& text);
// The whole of --help, the exit-code table last.
std::string zep_help(const host::OptionParser& parser, const ZepHostText& text);
// The exit code after zep printed its help, version or list: 0, or the output failure's.
int exit_after_printing();

} // namespace front
