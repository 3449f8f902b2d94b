/*
 * Builds the virtual PC's parts, connects them and keeps the one static pointer to the bound
 * machine.
 */
#include "vpc/machine.h"

namespace vpc {

Machine* Machine::bound_ = nullptr;

// Members are built in the order the class declares them: clock_ must precede keyboard_, whose
// constructor registers with it.
Machine::Machine(const MachineConfig& config)
    : config_(config), keyboard_(*this), board_(config_, clock_, diagnostics_, keyboard_),
      screen_(config.startup_attribute), dos_(*this, config.break_checking, config.file_source),
      cpu_(config_, clock_, board_, diagnostics_),
      bios_(config_, clock_, cpu_, board_, keyboard_, dos_) {
    bios_.install();
    diagnostics_.set_tracing(config.trace);
}

Machine::~Machine() {
    if (bound_ == this) bound_ = nullptr;
}

void Machine::bind() {
    bound_ = this;
}

} // namespace vpc
