// The BIOS and DOS routines that the vector table holds at start: INT 08 (the tick counts the
// time of day, calls INT 1C like an interrupt, then sends EOI), INT 09 (the keyboard buffer,
// Ctrl-Break: INT 1B, whose default DOS handler sets the DOS break flag), the AT's IRQ 8 to 15
// (IRQ 9 handed on to INT 0Ah), the handler of an IRQ nobody hooked, which sends EOI only
// for one in service, and DOS's INT 24h, which asks "Abort, Retry, Fail?" (dos_services.h).
#pragma once
#include <stdint.h>

namespace vpc {

class Board;
class Clock;
class Cpu;
class Dos;
class Keyboard;
struct MachineConfig;

class Bios {
  public:
    Bios(const MachineConfig& config, Clock& clock, Cpu& cpu, Board& board, Keyboard& keyboard,
         Dos& dos);
    Bios(const Bios&) = delete;
    Bios& operator=(const Bios&) = delete;

    // Fills the vector table as the BIOS and DOS leave it.
    void install();

    void timer_interrupt();
    void keyboard_interrupt();
    // Ctrl-Break seen by INT 09: INT 1B.
    void break_interrupt();
    void unexpected_interrupt(uint8_t irq);
    void slave_interrupt(uint8_t irq);
    void dos_break(); // DOS's INT 1B
    // Its own keyboard handler is on interrupt 9: keys reach its buffer.
    bool keyboard_handler_in_place() const;

    uint32_t ticks() const { return ticks_; }
    // IRQ 14s that the disk's handler counted.
    uint32_t disk_interrupts() const { return disk_interrupts_; }

  private:
    const MachineConfig& config_;
    Clock& clock_;
    Cpu& cpu_;
    Board& board_;
    Keyboard& keyboard_;
    Dos& dos_;
    uint32_t ticks_ = 0;
    uint32_t disk_interrupts_ = 0;
};

} // namespace vpc
