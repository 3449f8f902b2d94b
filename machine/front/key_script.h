// What --keys types: a comma-separated list of what an operator presses, each
// one of
//   text             every character as its key (y, N, 1, ...)
//   Enter Esc Tab Space Backspace Comma
//   ^C  Ctrl-C       Ctrl with a letter; ^Break, Ctrl-Break
//   F1 ... F10       with Shift-, Alt- or Ctrl- in front if wanted
//   @30s  @500ms     a pause before the next key
// Names are taken without regard to case. Keys follow each other 30 ms apart,
// from the start of the run.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "vpc/machine.h"

namespace front {

struct KeyStroke {
    uint64_t pause_ns = 0;      // waited before it
    std::vector<uint8_t> codes; // set-1 scan codes, make and break; empty for a pause alone
};

// The strokes of a script; "" or what is wrong with it, in one line.
std::string parse_key_script(const std::string& script, std::vector<KeyStroke>& strokes);

// Types the strokes on the machine's keyboard, the first at time start_ns.
void type_key_script(vpc::Machine& machine, const std::vector<KeyStroke>& strokes,
                     uint64_t start_ns = 0);

} // namespace front
