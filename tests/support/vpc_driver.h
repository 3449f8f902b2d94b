// The test driver of the virtual PC: what a test does to a machine from outside, as an
// operator or a harness would (run it for a while or until something holds, type, wait for
// text on standard output).
#pragma once
#include <stdint.h>

#include <functional>
#include <string>

#include "vpc/machine.h"

namespace vpc {

// The foreground idles (cpu_idle) until the time has come / the condition holds.
void run_for(Machine& machine, uint64_t ns);
bool run_until(Machine& machine, const std::function<bool()>& done, uint64_t timeout_ns);

// Each character as make and break codes (with shift where needed), gap_ns apart.
void type_text(Machine& machine, uint64_t at_ns, const std::string& text,
               uint64_t gap_ns = 30000000);
void press_ctrl_c(Machine& machine, uint64_t at_ns);

// Runs callback once, when standard output first contains text.
void expect(Machine& machine, const std::string& text, std::function<void()> callback);

} // namespace vpc
