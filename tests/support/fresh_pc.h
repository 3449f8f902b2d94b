// Where every test that calls core routines directly begins: a fresh virtual PC
// bound behind the platform operations, and the core's static state back to
// program start.
#pragma once
#include <stdint.h>

#include <string>

#include "control/program_state.h"
#include "vpc/machine.h"

namespace zep_test {

// A machine that records its trace, holding due interrupts back by the seed's pattern.
inline vpc::MachineConfig traced_config(uint64_t seed = 1) {
    vpc::MachineConfig config;
    config.trace = true;
    config.seed = seed;
    return config;
}

class FreshPc {
  public:
    explicit FreshPc(const vpc::MachineConfig& config = vpc::MachineConfig()) : machine(config) {
        machine.bind();
        program_state_init();
    }
    FreshPc(const FreshPc&) = delete;
    FreshPc& operator=(const FreshPc&) = delete;

    // Standard output as a host shows it (CR LF -> LF).
    const std::string& output() const { return machine.dos().stdout_host(); }

    vpc::Machine machine;
};

// What `step` writes to standard output on a fresh PC from program start.
template <typename Step> std::string output_of(Step step) {
    FreshPc pc;
    step();
    return pc.output();
}

} // namespace zep_test
