// What zep-modem received, written for tests and people to compare against the carried
// images: loader.bin and code.bin (the streams as they came), summary.json.
#pragma once
#include <string>

#include "linux/modem_session.h"
#include "modem/modem_record.h"

namespace linuxhost {

// The summary as JSON text.
std::string summary_json(const modem::ModemRecord& record, const LineFigures& figures,
                         const char* ended);

// Before serving: makes `directory` when it is missing and tries a file in it, so that a
// path the downloads could not be saved in is refused at once. False with a reason.
bool prepare_save_directory(const std::string& directory, std::string& error);

// Writes the three files into `directory` (which must exist). False with a reason on failure.
bool save_download(const std::string& directory, const modem::ModemRecord& record,
                   const LineFigures& figures, const char* ended, std::string& error);

} // namespace linuxhost
