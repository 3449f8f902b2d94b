#include "vpc/pc_profile.h"

#include <cstring>

#include "vpc/machine.h"

namespace vpc {

namespace {

// Fastest first, then a BIOS of its own kind. A port access is an ISA bus cycle on every one of
// them; the processor sets what an interrupt entry (with a compiled routine's prologue) and the
// BIOS tick cost.
const PcProfile profiles[] = {
    {"fast", "a fast PC: the model's default", 1000, 500, 100, 2000, false},
    {"pentium-100", "a Pentium at 100 MHz", 1000, 1500, 150, 6000, false},
    {"486dx2-66", "a 486DX2 at 66 MHz", 1200, 3000, 300, 12000, false},
    {"486sx-25", "a 486SX at 25 MHz", 1400, 6000, 600, 25000, false},
    {"386dx-33", "a 386DX at 33 MHz", 1500, 7000, 700, 35000, false},
    {"386sx-16", "a 386SX at 16 MHz", 2000, 14000, 1500, 75000, false},
    {"early-eoi-bios",
     "a fast PC whose BIOS ends the tick's IRQ and enables interrupts "
     "before it calls the tick hook",
     1000, 500, 100, 2000, true},
};

} // namespace

const PcProfile* pc_profiles() {
    return profiles;
}

size_t pc_profile_count() {
    return sizeof profiles / sizeof profiles[0];
}

const PcProfile* find_pc_profile(const char* name) {
    for (const PcProfile& p : profiles)
        if (std::strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

void apply_pc_profile(const PcProfile& profile, MachineConfig& config) {
    config.io_cost_ns = profile.io_cost_ns;
    config.interrupt_cost_ns = profile.interrupt_cost_ns;
    config.call_cost_ns = profile.call_cost_ns;
    config.bios_tick_cost_ns = profile.bios_tick_cost_ns;
    config.tick_hook_with_interrupts_on = profile.tick_hook_with_interrupts_on;
}

} // namespace vpc
