#pragma once
#include <string>

namespace modem {

// Answers one command line (without its carriage return) the way a Hayes-style modem
// would. Returns the reply text; empty when the modem says nothing. ATE0/ATE1 change `echo`.
std::string answer_command(const std::string& line, bool& echo);

constexpr const char* reply_ok = "\r\nOK\r\n";
constexpr const char* reply_error = "\r\nERROR\r\n";

} // namespace modem
