// A fresh virtual PC behind the platform operations and the core's static
// state back to program start, for tests that call core routines directly.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "control/program_state.h"
#include "vpc/machine.h"

class CoreMachineTest : public ::testing::Test {
  protected:
    CoreMachineTest() {
        machine.bind();
        program_state_init();
    }
    // Standard output as a host shows it (CR LF -> LF).
    const std::string& output() const { return machine.dos().stdout_host(); }

    vpc::Machine machine;
};

// What `step` writes to standard output on a fresh machine from program start.
template <typename Step> std::string output_of(Step step) {
    vpc::Machine machine;
    machine.bind();
    program_state_init();
    step();
    return machine.dos().stdout_host();
}
