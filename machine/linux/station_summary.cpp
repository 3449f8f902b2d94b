/*
 * Builds the text of the summary table, derives report file names from device paths, and writes a
 * text to disk by way of a temporary file. The outcome words come from port_outcome, so the table
 * agrees with the screen.
 */
#include "linux/station_summary.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "linux/station_screen.h"

namespace linuxhost {

// Inner quotes are doubled as CSV requires: a "b" becomes "a ""b""". Text without special
// characters is returned unchanged.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// "/dev/serial/by-id/x" becomes "serial-by-id-x.json", and an empty name becomes "port.json".
std::string report_name(const std::string& device) {
    std::string name = device.compare(0, 5, "/dev/") == 0 ? device.substr(5) : device;
    for (char& c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        if (c == '/')
            c = '-';
        else if (!plain)
            c = '_';
    }
    while (!name.empty() && name[0] == '.') name[0] = '_'; // never hidden, never ".."
    return (name.empty() ? std::string("port") : name) + ".json";
}

std::string summary_csv(const std::vector<StationPort>& ports) {
    std::string text = "device,outcome,exit_code,status,phase,identification,seconds,report\n";
    for (const StationPort& port : ports) {
        char seconds[32];
        snprintf(seconds, sizeof seconds, "%.2f", port.ended_s - port.started_s);
        // Only a report that is there: a port whose process never ran has none.
        size_t slash = port.report_path.rfind('/');
        // An empty path fails the access test too, leaving the field empty. Otherwise only the
        // part after the last slash is listed.
        std::string report = access(port.report_path.c_str(), F_OK) != 0 ? ""
                             : slash == std::string::npos                ? port.report_path
                                                          : port.report_path.substr(slash + 1);
        text += csv_field(port.device) + "," + port_outcome(port) + "," +
                std::to_string(port.exit_code) + "," + csv_field(port.status_text()) + "," +
                phase_name(port.progress.reached) + "," + csv_field(port.progress.identification) +
                "," + seconds + "," + csv_field(report) + "\n";
    }
    return text;
}

std::string write_whole_file(const std::string& path, const std::string& text) {
    std::string temporary = path + ".part";
    FILE* file = fopen(temporary.c_str(), "w");
    if (!file) return strerror(errno);
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved at once because fclose may change errno.
    int error = errno;
    // fclose flushes the remaining buffer, so a full disk may show up only here. An earlier write
    // error keeps its own reason.
    if (fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    // The rename replaces path in one step and happens only after a complete write and close. On
    // failure the old file at path stays as it was and the temporary one is removed.
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return "";
    if (written) error = errno;
    unlink(temporary.c_str());
    return strerror(error);
}

} // namespace linuxhost
