// A request whose line falls before the 8259's acknowledge: withdrawn, or a spurious
// IRQ 7 (IRQ 7's vector, nothing in service) when the CPU had already taken it; the BIOS's
// handler then sends no EOI.
#include <gtest/gtest.h>

#include "platform/hardware.h"
#include "vpc/machine.h"
#include "vpc/pic.h"
#include "vpc_driver.h"

namespace {

const uint16_t com1 = 0x3F8; // on IRQ 4
const uint8_t irq4_and_7_open = 0x28;

int routine_runs;
void counting_routine() {
    routine_runs++;
    (void)io_read(com1 + 2);
    io_write(0x20, 0x20);
}

vpc::MachineConfig config_with(uint32_t inta_delay_ns, uint8_t max_hold_windows = 0) {
    vpc::MachineConfig config;
    config.initial_pic_mask = irq4_and_7_open;
    config.inta_delay_ns = inta_delay_ns;
    config.max_hold_windows = max_hold_windows;
    return config;
}

// THRE interrupt on, OUT2 off: the cause is there, the line low until OUT2.
void uart_ready_with_out2_off() {
    io_write(com1 + 3, 0x03);
    io_write(com1 + 1, 0x02);
}

TEST(PicLine, AFallBeforeTheAcknowledgeWithdrawsTheRequest) {
    vpc::Pic pic;
    pic.reset(0x00);
    pic.set_line(4, true);
    EXPECT_EQ(pic.deliverable(), 4);
    pic.set_line(4, false);
    EXPECT_EQ(pic.irr(), 0x00);
    EXPECT_EQ(pic.deliverable(), -1);
    pic.set_line(4, true); // a new edge, a new request
    pic.acknowledge(4);
    pic.set_line(4, false); // after the acknowledge: in service all the same
    EXPECT_EQ(pic.isr(), 0x10);
    pic.set_line(4, true);
    EXPECT_EQ(pic.irr(), 0x10) << "the next rising edge requests again";
}

TEST(PicLine, ALineStillHighGivesNoSecondRequest) {
    vpc::Pic pic;
    pic.reset(0x00);
    pic.set_line(3, true);
    pic.acknowledge(3);
    pic.end_of_interrupt();
    pic.set_line(3, true);
    EXPECT_EQ(pic.deliverable(), -1) << "edge triggered: no new edge, no request";
}

// The foreground clears the UART's cause with interrupts off: the request is gone, and
// neither the program's routine nor a spurious IRQ 7 ever comes.
TEST(Withdrawal, ACauseClearedWithInterruptsOffLeavesNoInterrupt) {
    for (uint32_t delay : {0u, 3000u}) {
        SCOPED_TRACE(delay);
        vpc::Machine machine(config_with(delay));
        machine.bind();
        routine_runs = 0;
        vector_set(0x0C, counting_routine);
        uart_ready_with_out2_off();
        interrupts_off();
        io_write(com1 + 4, 0x08);
        EXPECT_EQ(machine.pic().irr() & 0x10, 0x10);
        EXPECT_EQ(io_read(com1 + 2), 0x02); // the IIR read clears THRE
        EXPECT_EQ(machine.pic().irr() & 0x10, 0x00);
        interrupts_on();
        run_for(machine, 100000);
        EXPECT_EQ(routine_runs, 0);
        EXPECT_EQ(machine.cpu().spurious_interrupts(), 0u);
    }
}

struct PulseCase {
    const char* name;
    uint32_t inta_delay_ns;
    uint64_t width_ns;
    int routine_runs;
    uint32_t spurious;
};

class PulseOnTheLine : public ::testing::TestWithParam<PulseCase> {};

// The CPU idles, so it takes the request as the line rises; the acknowledge comes
// inta_delay_ns later and finds the line still high, or not.
TEST_P(PulseOnTheLine, IsTakenOrSpuriousByTheAcknowledgesTime) {
    const PulseCase& c = GetParam();
    vpc::Machine machine(config_with(c.inta_delay_ns));
    machine.bind();
    routine_runs = 0;
    vector_set(0x0C, counting_routine);
    machine.board().pulse_bus_irq(4, 50000, c.width_ns);
    run_for(machine, 200000);
    EXPECT_EQ(routine_runs, c.routine_runs);
    EXPECT_EQ(machine.cpu().spurious_interrupts(), c.spurious);
    EXPECT_EQ(machine.pic().isr(), 0x00);
    EXPECT_EQ(machine.pic().irr(), 0x00);
    EXPECT_EQ(machine.pic().eoi_count(), static_cast<uint32_t>(c.routine_runs))
        << "the BIOS's IRQ 7 handler sends no EOI for a spurious one";
    EXPECT_EQ(machine.cpu().spurious_eois(), 0u);
    EXPECT_EQ(machine.cpu().spurious_device_accesses(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PulseOnTheLine,
    ::testing::Values(PulseCase{"acknowledged_at_once", 0, 500, 1, 0},
                      PulseCase{"line_outlasts_the_acknowledge", 1000, 2000, 1, 0},
                      PulseCase{"line_falls_before_the_acknowledge", 2000, 500, 0, 1}),
    [](const testing::TestParamInfo<PulseCase>& info) { return std::string(info.param.name); });

TEST(SpuriousIrq7, ReachesVector0FWithNothingInServiceAndARealOneStillGetsItsEoi) {
    vpc::Machine machine(config_with(2000));
    machine.bind();
    static uint8_t isr_seen;
    static int calls;
    calls = 0;
    isr_seen = 0xFF;
    const InterruptVector bios_irq7 = vector_get(0x0F);
    vector_set(0x0F, [] {
        calls++;
        io_write(0x20, 0x0B);
        isr_seen = io_read(0x20);
    });
    machine.board().pulse_bus_irq(4, 50000, 500);
    run_for(machine, 100000);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(isr_seen, 0x00);
    EXPECT_EQ(machine.cpu().interrupts_taken(4), 0u);
    EXPECT_EQ(machine.cpu().interrupts_taken(7), 0u);

    // The BIOS's own handler: no EOI for a spurious one, EOI for a real IRQ 7.
    vector_set(0x0F, bios_irq7);
    machine.board().pulse_bus_irq(4, machine.now_ns() + 1000, 500);
    run_for(machine, 100000);
    EXPECT_EQ(machine.cpu().spurious_interrupts(), 2u);
    EXPECT_EQ(machine.pic().eoi_count(), 0u);
    machine.pic().raise(7);
    run_for(machine, 100000);
    EXPECT_EQ(machine.cpu().interrupts_taken(7), 1u);
    EXPECT_EQ(machine.pic().isr(), 0x00);
    EXPECT_EQ(machine.pic().eoi_count(), 1u);
}

// A request seen while the foreground reads the IIR (its cause cleared by that read) with
// interrupts on: by the seed's hold-back it is taken before the read, taken right after
// the read (spurious, the read having withdrawn it), or not taken before the read and then
// withdrawn. Each seed gives exactly one, and all three happen.
TEST(SpuriousIrq7, APortAccessThatWithdrawsARequestTheCpuSawGivesIrq7) {
    int taken = 0, spurious = 0, withdrawn = 0;
    for (uint64_t seed = 1; seed <= 40; seed++) {
        vpc::MachineConfig config = config_with(1000, 3);
        config.seed = seed;
        vpc::Machine machine(config);
        machine.bind();
        routine_runs = 0;
        vector_set(0x0C, counting_routine);
        uart_ready_with_out2_off();
        interrupts_off();
        io_write(com1 + 4, 0x08);
        interrupts_on();
        (void)io_read(com1 + 2);
        run_for(machine, 100000);
        const int outcomes = routine_runs + static_cast<int>(machine.cpu().spurious_interrupts());
        EXPECT_LE(outcomes, 1) << "seed " << seed;
        taken += routine_runs;
        spurious += static_cast<int>(machine.cpu().spurious_interrupts());
        withdrawn += outcomes == 0;
        EXPECT_EQ(machine.pic().isr(), 0x00);
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(spurious, 0);
    EXPECT_GT(withdrawn, 0);
}

TEST(SpuriousIrq7, NeverWithoutAnAcknowledgeDelay) {
    for (uint64_t seed = 1; seed <= 40; seed++) {
        vpc::MachineConfig config = config_with(0, 3);
        config.seed = seed;
        vpc::Machine machine(config);
        machine.bind();
        vector_set(0x0C, counting_routine);
        uart_ready_with_out2_off();
        interrupts_off();
        io_write(com1 + 4, 0x08);
        interrupts_on();
        (void)io_read(com1 + 2);
        machine.board().pulse_bus_irq(4, machine.now_ns() + 1000, 10);
        run_for(machine, 100000);
        EXPECT_EQ(machine.cpu().spurious_interrupts(), 0u) << "seed " << seed;
    }
}

// Two UARTs on one IRQ drive one line: while one holds it high, the other's rising
// output makes no edge, as on an ISA bus.
TEST(SharedLine, ASecondUartRisingOnAHighLineMakesNoNewRequest) {
    vpc::Machine machine(config_with(0));
    machine.bind();
    interrupts_off();
    for (uint16_t base : {uint16_t{0x3F8}, uint16_t{0x3E8}}) {
        io_write(base + 3, 0x03);
        io_write(base + 1, 0x02);
    }
    io_write(0x3F8 + 4, 0x08);
    machine.pic().acknowledge(4);
    machine.pic().end_of_interrupt();
    io_write(0x3E8 + 4, 0x08);
    EXPECT_EQ(machine.pic().irr() & 0x10, 0x00);
    (void)io_read(0x3F8 + 2); // COM 1 lets go; COM 3 still holds the line
    (void)io_read(0x3E8 + 2);
    io_write(0x3E8 + 1, 0x00);
    io_write(0x3E8 + 1, 0x02); // THRE again: the line rises from low
    EXPECT_EQ(machine.pic().irr() & 0x10, 0x10);
}

} // namespace
