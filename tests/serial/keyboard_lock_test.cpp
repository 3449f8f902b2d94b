// The keyboard lock-out: keys typed during it are lost, the rest of the keyboard is untouched.
#include "driver_fixture.h"
#include "platform/dos.h"
#include "vpc_driver.h"

namespace {

// Types keys before, during and after keyboard_lock and checks which of them reach DOS. While
// locked, vector 0x09 points to keyboard_isr, which must acknowledge the interrupt itself because
// the system's handler no longer runs. The trace shows those interrupts and port accesses.
const uint64_t ms = 1000000;

class KeyboardLock : public DriverTest {
  protected:
    std::string read_all() {
        // Asking for the count first keeps dos_read_key from being called with no key waiting.
        std::string keys;
        while (machine.keyboard().keys_waiting() > 0) keys += static_cast<char>(dos_read_key());
        return keys;
    }
};

TEST_F(KeyboardLock, KeysBeforeSurviveKeysDuringAreLost) {
    type_text(machine, ms, "ab");
    run_for(machine, 100 * ms);
    keyboard_lock();
    uint64_t taken_before = machine.cpu().interrupts_taken(1);
    type_text(machine, machine.now_ns() + ms, "xyz");
    // Late enough to follow x, y and z, and still inside the 300 ms run under the lock.
    machine.press_ctrl_break(machine.now_ns() + 150 * ms);
    run_for(machine, 300 * ms);
    keyboard_unlock();
    EXPECT_EQ(machine.keyboard().keys_waiting(), 2);
    EXPECT_FALSE(machine.keyboard().break_flag());
    type_text(machine, machine.now_ns() + ms, "c");
    run_for(machine, 100 * ms);
    EXPECT_EQ(read_all(), "abc");

    // Every keyboard interrupt during the lock was acknowledged by keyboard_isr.
    uint64_t during = 0;
    int eois = 0;
    // The trace covers the whole test, so the handler is compared to leave out a, b and c, which
    // the system's handler served.
    for (const vpc::TraceEntry& e : machine.trace()) {
        if (e.kind == vpc::TraceKind::interrupt && e.number == 1 && e.handler == keyboard_isr)
            during++;
        if (e.kind == vpc::TraceKind::port_write && e.port == 0x20 && e.value == 0x20) eois++;
    }
    EXPECT_EQ(during, 3u * 2 + 6) << "make and break of x, y, z, then the Ctrl-Break codes";
    // At least, not equal: the count also takes in the interrupts of "c" after the unlock.
    EXPECT_GE(machine.cpu().interrupts_taken(1) - taken_before, during);
    EXPECT_EQ(eois, static_cast<int>(during));
    EXPECT_EQ(machine.pic().isr(), 0);
}

TEST_F(KeyboardLock, EmptyOutputBufferMeansNoDataReadButStillEoi) {
    keyboard_lock();
    machine.diagnostics().clear_trace();
    interrupts_off();
    chain_interrupt(machine.vector(0x09)); // as a spurious keyboard interrupt
    interrupts_on();
    std::vector<std::pair<bool, uint16_t>> accesses;
    for (const vpc::TraceEntry& e : machine.trace()) {
        if (e.kind == vpc::TraceKind::port_read) accesses.push_back({false, e.port});
        if (e.kind == vpc::TraceKind::port_write) accesses.push_back({true, e.port});
    }
    // Status port 0x64 reports nothing to read, so port 0x60 is left alone, but the 8259 still
    // gets its EOI.
    EXPECT_EQ(accesses, (std::vector<std::pair<bool, uint16_t>>{{false, 0x64}, {true, 0x20}}));
    keyboard_unlock();
}

TEST_F(KeyboardLock, InterruptStateIsPreservedByLockAndUnlock) {
    for (bool on : {false, true}) {
        if (on)
            interrupts_on();
        else
            interrupts_off();
        // Taken before the lock, to prove that the unlock puts back the very handler it found.
        InterruptVector system = machine.vector(0x09);
        keyboard_lock();
        EXPECT_EQ(machine.interrupt_flag(), on);
        EXPECT_EQ(machine.vector(0x09), keyboard_isr);
        keyboard_unlock();
        EXPECT_EQ(machine.interrupt_flag(), on);
        EXPECT_EQ(machine.vector(0x09), system);
    }
}

} // namespace
