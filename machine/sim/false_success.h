// Exit code 0 is the program's word that the modem got both images whole and verified each.
#pragma once
#include <string>

#include "modem/modem_options.h"
#include "modem/modem_record.h"

namespace sim {

// Why a run's exit code breaks that word, or "" when it keeps it (modem::judge_success says
// what the word needs, and which failures of it no program could have seen). `modem` is null
// without one.
std::string false_success(int exit_code, const modem::ModemRecord* modem,
                          const modem::ModemOptions& options);

} // namespace sim
