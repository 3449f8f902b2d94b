// --dir, as every host program takes it: the host directory that is the DOS current
// directory of the run, where the program reads nvx.cfg.
#pragma once
#include <string>

#include "host/command_line.h"

namespace front {

// Adds --dir to the option table; a path that is not a directory is refused there.
void describe_dos_directory(host::OptionParser& parser, std::string& directory);

} // namespace front
