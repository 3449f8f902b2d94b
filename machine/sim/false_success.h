// Exit code 0 is the program's word that the modem got both images whole and verified each.
#pragma once
#include <string>

#include "modem/modem_options.h"
#include "modem/modem_record.h"

namespace sim {

// Why a run's exit code breaks that word, or "" when it keeps it. A modem whose options let
// it answer 20 to a stream it does not expect can make the program succeed wrongly without
// any fault of the program's, so such a run is not judged. `modem` is null without one.
std::string false_success(int exit_code, const modem::ModemRecord* modem,
                          const modem::ModemOptions& options);

} // namespace sim
