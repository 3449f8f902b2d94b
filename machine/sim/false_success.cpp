#include "sim/false_success.h"

#include "modem/expected_images.h"

namespace sim {

std::string false_success(int exit_code, const modem::ModemRecord* modem,
                          const modem::ModemOptions& options) {
    if (exit_code != 0) return "";
    if (!modem) return "exit code 0 with no modem on the line";
    if (modem::verdict_may_lie(options)) return "";
    if (!modem::is_expected_image(1, modem->loader.raw))
        return "exit code 0 but the modem does not hold the loader byte for byte";
    if (!modem::is_expected_image(2, modem->code.raw))
        return "exit code 0 but the modem does not hold the modem code byte for byte";
    if (modem->loader.verdict != 20 || modem->code.verdict != 20)
        return "exit code 0 but the modem did not answer 20 to both images";
    return "";
}

} // namespace sim
