/*
 * Formats StationPort data as text for display and prints nothing itself. port_row shows a bar and
 * rate while the port runs, and its exit code and status once it has ended.
 */
#include "linux/station_screen.h"

#include <stdio.h>

#include "host/printable.h"

namespace linuxhost {

namespace {

const int bar_width = 20;
const int device_width = 20;

// Keeps the end of a long text, where device paths differ: at width 20, "/dev/serial/by-id/usb-1"
// becomes "...erial/by-id/usb-1". width must be at least 3, or the subtraction wraps.
std::string fitted(const std::string& text, size_t width) {
    if (text.size() <= width) return text + std::string(width - text.size(), ' ');
    return "..." + text.substr(text.size() - (width - 3));
}

} // namespace

// Meaningful only after the port has ended, since a running one would read as "failed".
const char* port_outcome(const StationPort& port) {
    if (port.succeeded()) return "ok";
    if (port.stopped) return "stopped";
    return "failed";
}

std::string port_row(const StationPort& port, const ImageSizes& sizes, int width) {
    std::string row = fitted(host::printable(port.device), device_width) + " ";
    row += fitted(port.ended ? port_outcome(port) : phase_name(port.progress.reached), 9) + " ";
    if (port.ended) {
        // The bar gives way to the status, which must fit on the row.
        char code[16];
        snprintf(code, sizeof code, "exit %-3d ", port.exit_code);
        row += code + host::printable(port.status_text());
    } else {
        // fraction stays within 0 to 1, so both string lengths are nonnegative; 0.625 fills 12 of
        // the 20 places.
        int filled = static_cast<int>(port.progress.fraction(sizes.loader, sizes.code) * bar_width);
        row += "[" + std::string(static_cast<size_t>(filled), '#') +
               std::string(static_cast<size_t>(bar_width - filled), '.') + "]";
        double per_second = port.progress.bytes_per_second();
        if (per_second > 0) {
            char rate[32];
            snprintf(rate, sizeof rate, " %6.0f B/s", per_second);
            row += rate;
        }
    }
    if (width > 0 && row.size() > static_cast<size_t>(width))
        row.resize(static_cast<size_t>(width));
    return row;
}

// A port stopped on request has not succeeded either, so it counts as failed here.
std::string station_verdict(const std::vector<StationPort>& ports) {
    size_t failed = 0;
    for (const StationPort& port : ports)
        if (!port.succeeded()) failed++;
    if (failed == 0) return "all " + std::to_string(ports.size()) + " ports flashed";
    return std::to_string(failed) + " of " + std::to_string(ports.size()) + " ports failed";
}

} // namespace linuxhost
