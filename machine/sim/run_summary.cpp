/*
 * Builds the closing lines of a run from its result and options. The summary gives up decimals to
 * stay narrow, and the replay command names a setting only where it differs from the default,
 * apart from the seed, which is always written out. Options that only shape the output, such as
 * --raw and --trace, are left out.
 */
#include "sim/run_summary.h"

#include <cstdio>
#include <cstring>

#include "serial/port_settings.h"

namespace sim {

namespace {

std::string verdict_text(int verdict) {
    // A negative verdict means there is none to show.
    return verdict < 0 ? std::string("-") : std::to_string(verdict);
}

// Seconds in at most `width` characters, with as many decimals as fit (three at most).
std::string seconds(double s, size_t width) {
    char text[32];
    // At width 8, 12345.678 has nine characters with three decimals and so becomes 12345.68; a
    // number too long even without decimals is returned whole.
    for (const char* form : {"%.3f", "%.2f", "%.1f", "%.0f"}) {
        snprintf(text, sizeof text, form, s);
        if (strlen(text) <= width) break;
    }
    return text;
}

std::string shell_quoted(const std::string& word) {
    // An empty word needs its quotes, or the shell would drop the argument.
    bool plain = !word.empty();
    for (char c : word) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '=' || c == '-' || c == '_' || c == '.' || c == ',' ||
                    c == ':' || c == '+' || c == '@';
        plain = plain && safe;
    }
    if (plain) return word;
    std::string out = "'";
    // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string summary_line(const SimResult& result, int exit_code) {
    std::string head = "zep-sim: exit " + std::to_string(exit_code) + "; verdicts loader " +
                       verdict_text(result.modem.loader.verdict) + ", code " +
                       verdict_text(result.modem.code.verdict) + "; ";
    // Fewer decimals only where the line would not fit 80 columns.
    std::string line;
    for (size_t width : {8, 6, 5}) {
        line = head + seconds(static_cast<double>(result.virtual_ns) / 1e9, width) +
               " s virtual, " + seconds(result.wall_seconds, width) + " s wall";
        if (line.size() <= 80) break;
    }
    return line;
}

std::string overrun_line(const SimResult& result) {
    // Characters the program's UART received but was too slow to read: a PC too slow for
    // the rate. A line of its own, so the summary keeps to 80 columns.
    const vpc::Uart* uart =
        result.machine ? result.machine->uart(PortSettings.base_address) : nullptr;
    // No machine, no such UART and no overruns all give the empty line.
    if (!uart || uart->overruns() == 0) return "";
    return "zep-sim: " + std::to_string(uart->overruns()) +
           " characters overran the UART: the PC was too slow for the rate";
}

std::string replay_command(const SimOptions& options) {
    const SimConfig& config = options.config;
    std::string command = "zep-sim --seed=" + std::to_string(config.seed);
    // With --no-modem the port must stay out: parse_sim_command_line refuses the two together.
    if (!config.with_modem) {
        command += " --no-modem";
    } else {
        // A --fault comes back here as part of --modem, spelled out as its options.
        const std::string modem_options = modem_option_text(options);
        if (!modem_options.empty()) command += " " + shell_quoted("--modem=" + modem_options);
        // The address is compared but the COM number is written; the --port handler sets both
        // together.
        if (config.modem_uart != SimConfig().modem_uart)
            command += " --port=" + std::to_string(options.port);
    }
    if (strcmp(config.pc.name, SimConfig().pc.name) != 0)
        command += " --pc=" + std::string(config.pc.name);
    if (config.realtime) command += " --realtime";
    if (config.identify_only) command += " --identify";
    if (!options.keys.empty()) command += " " + shell_quoted("--keys=" + options.keys);
    if (config.host_directory != ".")
        command += " " + shell_quoted("--dir=" + config.host_directory);
    // A program argument that begins with '-' would be read as an option of zep-sim's own, so one
    // such argument puts "--" before them all.
    bool needs_separator = false;
    for (const std::string& argument : config.arguments)
        needs_separator = needs_separator || (!argument.empty() && argument[0] == '-');
    if (needs_separator) command += " --";
    for (const std::string& argument : config.arguments) command += " " + shell_quoted(argument);
    return command;
}

} // namespace sim
