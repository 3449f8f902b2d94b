// Modem options from their text, as zep-sim's --modem reads them. A text that does not
// parse fails the test that gave it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "modem/modem_options.h"

inline modem::ModemOptions parsed_modem_options(const std::string& text) {
    modem::ModemOptions options;
    std::string error;
    if (!modem::parse_modem_options(text, options, error))
        ADD_FAILURE() << "modem options '" << text << "': " << error;
    return options;
}
