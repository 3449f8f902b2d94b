// The PC's screen as text for a person: 25 lines of UTF-8 (code page 437 drawn
// as the PC draws it), and on request the attribute of every cell in hex with
// a legend that says what the digits mean.
#pragma once
#include <string>

#include "host/text_screen.h"

namespace host {

std::string screen_as_text(const TextScreen& screen);
std::string screen_attributes(const TextScreen& screen);

} // namespace host
