/*
 * Doubts an exit code of 0 when there was no modem or its record shows the success unearned; other
 * codes give "" at once.
 */
#include "sim/false_success.h"

#include "modem/earned_success.h"

namespace sim {

std::string false_success(int exit_code, const modem::ModemRecord* modem,
                          const modem::ModemOptions& options) {
    if (exit_code != 0) return "";
    if (!modem) return "exit code 0 with no modem on the line";
    const modem::SuccessJudgement judged = modem::judge_success(*modem, options);
    if (judged.success != modem::Success::unearned) return "";
    return "exit code 0 but " + judged.why;
}

} // namespace sim
