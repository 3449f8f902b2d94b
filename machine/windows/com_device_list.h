// zep --list on Windows.
#pragma once
#include <string>

namespace winhost {

// One line for each COM port the system has: its name, its device, "(busy)" when another
// program has it; "no COM ports" when it has none.
std::string list_com_ports();

} // namespace winhost
