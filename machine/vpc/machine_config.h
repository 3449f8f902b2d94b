// What a host chooses when it builds a virtual PC: the seed, the PC's parts and their state at
// start, its speed, and what the host brings in from outside.
#pragma once
#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

#include "vpc/file_source.h"
#include "vpc/real_clock.h"

namespace vpc {

struct UartSpec {
    uint16_t base;
    uint8_t irq;
};

// The UARTs as a previous program left them.
struct UartStart {
    uint8_t lcr = 0;
    uint8_t ier = 0;
    uint8_t mcr = 0;
    uint16_t divisor = 12;
};

// What a key_source returns when it has typed keys on the keyboard itself
// (scan codes through the controller), so the machine idles until they arrive.
const int key_source_typed = -2;

struct MachineConfig {
    uint64_t seed = 1;
    uint8_t max_hold_windows = 3;    // 0: every due interrupt is taken at once
    uint8_t initial_pic_mask = 0xB8; // IRQ 3, 4, 5 and 7 masked, as many BIOSes leave it
    // An AT: a second 8259 on the master's IRQ 2 (vectors 70h-77h), where the bus's
    // IRQ 2 line arrives as IRQ 9 and the BIOS hands it on to INT 0Ah. An XT has none,
    // and the bus's IRQ 2 goes straight to the master.
    bool second_pic = true;
    uint8_t initial_slave_mask = 0xBE; // IRQ 8 and the disk's IRQ 14 unmasked, IRQ 9 masked
    // COM 1 to 4 as the PC's usual table has them: COM 1 and 3 share IRQ 4, 2 and 4 IRQ 3.
    std::vector<UartSpec> uarts = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
    bool trace = false;
    bool break_checking = false; // DOS starts with BREAK=OFF
    uint8_t startup_attribute = 0x07;
    uint8_t stuck_key = 'N';
    // Asked for a key when none can ever arrive otherwise (an operator at a real
    // keyboard); -1 means there is none, and the stuck key is handed over;
    // key_source_typed means the source has typed keys on the keyboard itself.
    std::function<int()> key_source;
    // Called every few idle turns, for a host that brings outside events in
    // (keys typed meanwhile, signals, drawing the screen).
    std::function<void()> host_poll;
    // Files not in DOS's table are read from here when set (a host directory, for one).
    std::shared_ptr<FileSource> file_source;
    // Standard output kept whole for tests (stdout_raw); a front end with a listener turns
    // it off, so a long run costs no memory for it.
    bool keep_stdout = true;
    // Real time instead of virtual time (owned by the caller), or none.
    RealClock* real_clock = nullptr;
    // Not the PC's but the run's: the host asks the program to stop after the modem's
    // identification (machine_identify_only), where the program meets the machine.
    bool identify_only = false;

    // CPU costs of the platform operations.
    uint32_t io_cost_ns = 1000;
    uint32_t call_cost_ns = 100; // vector access, interrupt flag, chaining
    uint32_t interrupt_cost_ns = 500;
    uint32_t idle_cost_ns = 1000; // a cpu_idle() that cannot jump
    uint32_t console_char_cost_ns = 100;
    uint32_t bios_tick_cost_ns = 2000; // the BIOS's INT 08 handler before it calls INT 1C
    // A BIOS whose INT 08 ends the tick's interrupt, enables interrupts and calls INT 1C as a
    // far call with the flags as they are: the tick hook runs with interrupts on.
    bool tick_hook_with_interrupts_on = false;
    // From the CPU's taking an interrupt to the 8259's acknowledge; 0: at once.
    uint32_t inta_delay_ns = 0;
    // The UARTs as a previous program left them (all of them alike); cleared by default.
    UartStart uart_start;
};

} // namespace vpc
