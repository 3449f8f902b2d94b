// zep-sim's --modem text is outside input: any text is either taken or refused
// with a one-line reason, never a crash.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "modem/modem_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    modem::ModemOptions options;
    std::string error;
    bool taken = modem::parse_modem_options(text, options, error);
    if (taken != error.empty()) std::abort();
    if (error.find('\n') != std::string::npos) std::abort();
    return 0;
}
