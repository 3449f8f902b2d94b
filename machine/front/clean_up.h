// What the program must leave as it found it after every run, whatever its outcome: the
// vectors it hooks, its IRQ's mask bits, Ctrl-Break checking, the cursor, its files,
// interrupts.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "vpc/machine.h"

namespace front {

struct CleanUp {
    std::vector<std::string> failures; // one line each
    bool ok() const { return failures.empty(); }
};

// The vectors the program may hook, the IRQ masks and DOS's BREAK setting, as they stand
// before it starts.
class CleanUpCheck {
  public:
    explicit CleanUpCheck(vpc::Machine& machine);
    // After the run: what the program left otherwise than it should.
    CleanUp check() const;

  private:
    static const unsigned vector_count = 10;
    vpc::Machine& machine_;
    InterruptVector before_[vector_count];
    uint8_t master_mask_;
    uint8_t slave_mask_;
    bool break_checking_;
};

} // namespace front
