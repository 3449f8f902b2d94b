// Text from outside (arguments, file names, modem bytes) made safe to print on
// a terminal: no control character ever reaches it.
#pragma once
#include <string>

namespace host {

// Control characters as ^X (DEL as ^?), bytes that are not UTF-8 or that
// encode a C1 control as \xNN; everything else unchanged.
std::string printable(const std::string& text);

} // namespace host
