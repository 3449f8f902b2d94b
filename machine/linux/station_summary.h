// zep-station's summary.csv: one line per port, written when every port has ended.
#pragma once
#include <string>
#include <vector>

#include "linux/station_port.h"

namespace linuxhost {

// The whole file: a head line, then device, outcome, exit code, status, the phase the port
// reached, the identification, seconds and the report's file name, in the ports' order.
std::string summary_csv(const std::vector<StationPort>& ports);

// A field as CSV has it: quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& text);

// The file name a port's report gets in the report folder: its device path without
// "/dev/", each '/' a '-', anything but letters, digits, '.', '_' and '-' as '_'.
std::string report_name(const std::string& device);

// Writes text to path through a temporary name beside it, so that a reader never sees half
// of it; "" or the reason it failed.
std::string write_whole_file(const std::string& path, const std::string& text);

} // namespace linuxhost
