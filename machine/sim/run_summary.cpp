#include "sim/run_summary.h"

#include <cstdio>

#include "serial/port_settings.h"

namespace sim {

namespace {

std::string verdict_text(int verdict) {
    return verdict < 0 ? std::string("-") : std::to_string(verdict);
}

// Three decimals while they fit, whole seconds beyond, so the line stays short.
std::string seconds(double s) {
    char text[32];
    snprintf(text, sizeof text, s < 1000 ? "%.3f" : "%.0f", s);
    return text;
}

std::string shell_quoted(const std::string& word) {
    bool plain = !word.empty();
    for (char c : word) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '=' || c == '-' || c == '_' || c == '.' || c == ',' ||
                    c == ':' || c == '+' || c == '@';
        plain = plain && safe;
    }
    if (plain) return word;
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string summary_line(const SimResult& result, int exit_code) {
    std::string line = "zep-sim: exit " + std::to_string(exit_code) + "; verdicts loader " +
                       verdict_text(result.modem.loader.verdict) + ", code " +
                       verdict_text(result.modem.code.verdict) + "; " +
                       seconds(static_cast<double>(result.virtual_ns) / 1e9) + " s virtual, " +
                       seconds(result.wall_seconds) + " s wall";
    // Characters the program's UART received but was too slow to read: a PC too slow for
    // the rate. Named only when there were some, so the line keeps to 80 columns.
    const vpc::Uart* uart =
        result.machine ? result.machine->uart(PortSettings.base_address) : nullptr;
    if (uart && uart->overruns() > 0) line += "; " + std::to_string(uart->overruns()) + " overruns";
    return line;
}

std::string replay_command(const SimOptions& options) {
    const SimConfig& config = options.config;
    std::string command = "zep-sim --seed=" + std::to_string(config.seed);
    if (!config.with_modem) {
        command += " --no-modem";
    } else {
        if (!config.modem_options.empty())
            command += " " + shell_quoted("--modem=" + config.modem_options);
        if (config.modem_uart != SimConfig().modem_uart)
            command += " --port=" + std::to_string(options.port);
    }
    if (config.pc != SimConfig().pc) command += " --pc=" + config.pc;
    if (config.realtime) command += " --realtime";
    if (!config.keys.empty()) command += " " + shell_quoted("--keys=" + config.keys);
    if (config.host_directory != ".")
        command += " " + shell_quoted("--dir=" + config.host_directory);
    bool needs_separator = false;
    for (const std::string& argument : config.arguments)
        needs_separator = needs_separator || (!argument.empty() && argument[0] == '-');
    if (needs_separator) command += " --";
    for (const std::string& argument : config.arguments) command += " " + shell_quoted(argument);
    return command;
}

} // namespace sim
