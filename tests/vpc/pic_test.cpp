// The 8259: which request is taken given the mask and what is in service, and EOI.
#include <gtest/gtest.h>

#include "platform/hardware.h"
#include "vpc/machine.h"
#include "vpc/pic.h"
#include "vpc_driver.h"

namespace {

// Tests the interrupt controller alone and inside a machine. On a bare Pic, raise makes a request,
// acknowledge moves it into service, and deliverable names the IRQ to take next, or -1. The
// machine tests check that the CPU, the BIOS handlers and the second controller follow the same
// rules; they bind the machine before any port access and let time pass so that interrupts can be
// taken.
struct PriorityCase {
    const char* name;
    uint8_t mask;
    uint8_t in_service; // IRQs taken before (acknowledged, no EOI yet)
    uint8_t requests;
    int expected; // -1: none
};

class PicPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(PicPriority, TakesTheHighestUnmaskedAboveWhatIsInService) {
    const PriorityCase& c = GetParam();
    vpc::Pic pic;
    pic.reset(0x00);
    for (uint8_t irq = 0; irq < 8; irq++) {
        if (c.in_service & (1u << irq)) {
            pic.raise(irq);
            pic.acknowledge(irq);
        }
    }
    // Requests come after the in-service loop, so that an IRQ can be in service and requested
    // again, as IRQ 3 is in same_waits_for_in_service.
    for (uint8_t irq = 0; irq < 8; irq++)
        if (c.requests & (1u << irq)) pic.raise(irq);
    // Written last, so an IRQ can enter service first and be masked afterwards.
    pic.write(0x21, c.mask);
    EXPECT_EQ(pic.deliverable(), c.expected);
}

// Bit n is IRQ n, and the lowest number wins. Requests 0x1B are IRQs 0, 1, 3 and 4 and give 0;
// requests 0x19 with mask 0x01 lose IRQ 0 and give 3. In the last case the mask hides new IRQ 3
// requests but not its in-service bit, so IRQ 4 still waits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PicPriority,
    ::testing::Values(PriorityCase{"nothing", 0x00, 0x00, 0x00, -1},
                      PriorityCase{"irq0_first", 0x00, 0x00, 0x1B, 0},
                      PriorityCase{"masked_skipped", 0x01, 0x00, 0x19, 3},
                      PriorityCase{"all_masked", 0xFF, 0x00, 0xFF, -1},
                      PriorityCase{"higher_than_in_service", 0x00, 0x08, 0x03, 0},
                      PriorityCase{"lower_waits_for_in_service", 0x00, 0x08, 0x10, -1},
                      PriorityCase{"same_waits_for_in_service", 0x00, 0x08, 0x08, -1},
                      PriorityCase{"masked_in_service_still_blocks", 0x08, 0x08, 0x10, -1}),
    [](const testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.name); });

TEST(PicEoi, NonSpecificEoiClearsTheHighestInService) {
    vpc::Pic pic;
    pic.reset(0x00);
    for (uint8_t irq : {4, 1, 3}) {
        pic.raise(irq);
        pic.acknowledge(irq);
    }
    // Bits 1, 3 and 4 make 0x1A. Each EOI clears the lowest-numbered bit, whatever the order of
    // acknowledgement: IRQ 1 goes first and leaves 0x18, then IRQ 3 and leaves 0x10.
    EXPECT_EQ(pic.isr(), 0x1A);
    pic.write(0x20, 0x20);
    EXPECT_EQ(pic.isr(), 0x18);
    pic.write(0x20, 0x20);
    EXPECT_EQ(pic.isr(), 0x10);
    pic.raise(5);
    // IRQ 5 ranks below IRQ 4, which is still in service until the third EOI.
    EXPECT_EQ(pic.deliverable(), -1);
    pic.write(0x20, 0x20);
    EXPECT_EQ(pic.deliverable(), 5);
    EXPECT_EQ(pic.eoi_count(), 3u);
}

TEST(PicMask, ReadsBackAndHoldsRequestsUntilUnmasked) {
    vpc::MachineConfig config;
    config.initial_pic_mask = 0xB8;
    vpc::Machine machine(config);
    machine.bind();
    EXPECT_EQ(io_read(0x21), 0xB8);
    machine.pic().raise(3);
    run_for(machine, 1000);
    EXPECT_EQ(machine.cpu().interrupts_taken(3), 0u);
    EXPECT_EQ(io_read(0x20) & 0x08, 0x08); // IRR is read at port 0x20
    // 0xB8 without bit 3: only IRQ 3 opens. The mask held its request back without dropping it.
    io_write(0x21, 0xB0);
    run_for(machine, 10000); // past any hold-back
    EXPECT_EQ(machine.cpu().interrupts_taken(3), 1u);
    EXPECT_EQ(machine.pic().isr(), 0x00); // the BIOS's handler for stray IRQs sent EOI
}

TEST(InterruptFlag, HandlerRunsWithInterruptsOffAndTheFlagComesBack) {
    vpc::MachineConfig config;
    config.initial_pic_mask = 0xF7;
    // With no hold-back the first window after interrupts_on takes the request, which the single
    // port read below relies on.
    config.max_hold_windows = 0;
    vpc::Machine machine(config);
    machine.bind();
    static bool flag_in_handler;
    // Starts as true, so the check below also fails if the handler never runs.
    flag_in_handler = true;
    vector_set(0x0B, [] {
        flag_in_handler = vpc::Machine::bound()->interrupt_flag();
        io_write(0x20, 0x20);
    });
    interrupts_off();
    machine.pic().raise(3);
    cpu_idle();
    EXPECT_EQ(machine.cpu().interrupts_taken(3), 0u);
    interrupts_on();
    (void)io_read(0x21); // the next window takes it
    EXPECT_EQ(machine.cpu().interrupts_taken(3), 1u);
    EXPECT_FALSE(flag_in_handler);
    EXPECT_TRUE(machine.interrupt_flag());
}

// The AT's slave on the master's IRQ 2: the bus's IRQ 2 line arrives as IRQ 9 and
// the BIOS hands it on to INT 0Ah; the disk's IRQ 14 ends at the BIOS, EOI to both.
TEST(SecondPic, BusIrq2ArrivesAsIrq9AndReachesInt0A) {
    vpc::MachineConfig config;
    config.max_hold_windows = 0;
    vpc::Machine machine(config);
    machine.bind();
    static int int0a_calls;
    int0a_calls = 0;
    vector_set(0x0A, [] {
        int0a_calls++;
        // Ends the master's IRQ 2 only; the slave's IRQ 9 is ended by the BIOS handler that leads
        // here.
        io_write(0x20, 0x20);
    });
    // 0xBE leaves bits 0 and 6 open at the slave, IRQs 8 and 14. Writing 0xBC later also clears
    // bit 1, which is IRQ 9, and the request held since then comes through.
    EXPECT_EQ(io_read(0xA1), 0xBE);
    machine.board().raise_bus_irq(2);
    run_for(machine, 10000);
    EXPECT_EQ(int0a_calls, 0) << "IRQ 9 masked at the slave";
    io_write(0xA1, 0xBC);
    run_for(machine, 10000);
    EXPECT_EQ(int0a_calls, 1);
    EXPECT_EQ(machine.pic().isr(), 0x00);
    EXPECT_EQ(machine.slave_pic().isr(), 0x00) << "the BIOS's IRQ 9 handler ended the slave's";

    machine.board().raise_disk_interrupt();
    run_for(machine, 10000);
    EXPECT_EQ(machine.bios().disk_interrupts(), 1u);
    io_write(0x21, 0xBC); // the cascade masked: nothing from the slave gets through
    machine.board().raise_disk_interrupt();
    run_for(machine, 10000);
    EXPECT_EQ(machine.bios().disk_interrupts(), 1u);
    // Clears bit 2, the cascade, again without a new disk interrupt; the one raised while it was
    // masked must now arrive.
    io_write(0x21, 0xB8);
    run_for(machine, 10000);
    EXPECT_EQ(machine.bios().disk_interrupts(), 2u) << "held at the slave until the cascade opened";
    EXPECT_EQ(machine.slave_pic().isr(), 0x00);
    EXPECT_EQ(machine.pic().isr(), 0x00);
}

TEST(SecondPic, AnXtHasNoneAndIrq2IsTheMastersOwn) {
    vpc::MachineConfig config;
    config.max_hold_windows = 0;
    config.second_pic = false;
    // Bit 2 is clear, so IRQ 2 is open from the start.
    config.initial_pic_mask = 0xB8;
    vpc::Machine machine(config);
    machine.bind();
    EXPECT_EQ(io_read(0xA1), 0xFF) << "nothing answers";
    machine.board().raise_bus_irq(2);
    run_for(machine, 10000);
    EXPECT_EQ(machine.cpu().interrupts_taken(2), 1u);
    EXPECT_EQ(machine.pic().isr(), 0x00);
}

} // namespace
