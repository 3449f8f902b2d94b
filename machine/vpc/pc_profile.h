// How fast a PC is, as the program feels it: the time of a port access (the ISA bus), of
// entering an interrupt routine, of a platform call's own instructions, and of the BIOS's
// timer interrupt, which runs with interrupts off before the program's tick hook (on most
// BIOSes: one profile's BIOS ends the tick's interrupt and turns them on first).
#pragma once
#include <stdint.h>

#include <cstddef>

namespace vpc {

struct PcProfile {
    const char* name;
    const char* description;
    uint32_t io_cost_ns;
    uint32_t interrupt_cost_ns;
    uint32_t call_cost_ns;
    uint32_t bios_tick_cost_ns;
    bool tick_hook_with_interrupts_on; // MachineConfig's: the BIOS lets interrupts in first
};

const PcProfile* pc_profiles();
size_t pc_profile_count();
// The profile of that name, or nullptr.
const PcProfile* find_pc_profile(const char* name);

struct MachineConfig;
void apply_pc_profile(const PcProfile& profile, MachineConfig& config);

} // namespace vpc
