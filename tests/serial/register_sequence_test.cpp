// The exact register accesses of port_open, port_close and set_divisor, from the trace.
#include <string>

#include "case_name.h"
#include "driver_fixture.h"

namespace {

// Compares, access by access, what the driver does to the UART and the 8259 with lists written out
// by hand. The machine's trace is reduced to port reads and writes in the order they happened, and
// expect_accesses checks that against the wanted sequence. Tests that look at a later call clear
// the trace after port_open, so the list holds that call alone. The settings must be in
// PortSettings before port_open, which is why the fixture's constructor fills them in. The same
// sequences are run for several ports, interrupt lines and initial masks.
struct Access {
    bool write;
    uint16_t port;
    int value; // checked for writes (and for reads when not -1)
};

std::vector<Access> accesses(const vpc::Machine& machine) {
    std::vector<Access> out;
    for (const vpc::TraceEntry& e : machine.trace()) {
        if (e.kind == vpc::TraceKind::port_write) out.push_back({true, e.port, e.value});
        if (e.kind == vpc::TraceKind::port_read) out.push_back({false, e.port, e.value});
    }
    return out;
}

// A different length ends the comparison before an index can pass the end of the shorter list.
// That ASSERT leaves this helper only; the calling test goes on to its next check.
void expect_accesses(const std::vector<Access>& got, const std::vector<Access>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(testing::Message() << "access " << i);
        EXPECT_EQ(got[i].write, want[i].write);
        EXPECT_EQ(got[i].port, want[i].port);
        // A write is compared even if -1 was wanted; a read wanted as -1 may return anything, as
        // with status registers whose value depends on the line.
        if (want[i].write || want[i].value >= 0) {
            EXPECT_EQ(got[i].value, want[i].value);
        }
    }
}

std::vector<uint8_t> vector_sets(const vpc::Machine& machine) {
    std::vector<uint8_t> numbers;
    for (const vpc::TraceEntry& e : machine.trace())
        if (e.kind == vpc::TraceKind::vector_set) numbers.push_back(e.number);
    return numbers;
}

// A set bit in initial_mask means that IRQ is masked, so a case can start with the port's IRQ
// either closed or already open.
struct PortCase {
    uint16_t base;
    uint8_t irq;
    uint8_t divisor;
    uint8_t initial_mask;
};

class RegisterSequence : public ::testing::TestWithParam<PortCase> {
  protected:
    RegisterSequence() : pc(config()) {
        PortSettings.base_address = GetParam().base;
        PortSettings.irq = GetParam().irq;
        PortSettings.divisor = GetParam().divisor;
    }
    // Static, because it is called to construct pc, before the fixture's own members exist.
    static vpc::MachineConfig config() {
        vpc::MachineConfig c = zep_test::traced_config();
        c.initial_pic_mask = GetParam().initial_mask;
        return c;
    }
    zep_test::FreshPc pc;
    // Must stay declared after pc: members are initialised in order of declaration, and this one
    // refers into pc.
    vpc::Machine& machine = pc.machine;
};

TEST_P(RegisterSequence, PortOpenProgramsTheUartInOrder) {
    const PortCase& c = GetParam();
    const uint16_t b = c.base;
    // Only the port's own bit is cleared: 0xB8 becomes 0xB0 for IRQ 3 and 0xA8 for IRQ 4, while
    // 0xA0 already has bit 4 clear and stays as it is.
    const int mask_after = c.initial_mask & ~(1 << c.irq);
    port_open();
    // The divisor latch is closed first, whatever a previous program left in LCR.
    expect_accesses(accesses(machine), {{true, uint16_t(b + 3), 0x03},
                                        {false, b, -1},
                                        {true, uint16_t(b + 1), 0x03},
                                        {false, uint16_t(b + 1), 0x03},
                                        {false, uint16_t(b + 2), -1},
                                        {true, uint16_t(b + 2), 0x00},
                                        {false, uint16_t(b + 3), 0x03},
                                        {true, uint16_t(b + 3), 0x83},
                                        {true, b, c.divisor},
                                        {true, uint16_t(b + 1), 0x00},
                                        {true, uint16_t(b + 3), 0x03},
                                        {true, uint16_t(b + 3), 0x03},
                                        {true, uint16_t(b + 4), 0x0B},
                                        {false, uint16_t(b + 4), 0x0B},
                                        {false, uint16_t(b + 5), -1},
                                        {false, uint16_t(b + 6), -1},
                                        {false, 0x21, c.initial_mask},
                                        {true, 0x21, mask_after},
                                        {true, 0x20, 0x20}});
    // Hardware IRQs 0 to 7 use vectors 8 to 15, so IRQ 3 is 0x0B and IRQ 4 is 0x0C. The tick's
    // vector is set first.
    EXPECT_EQ(vector_sets(machine), (std::vector<uint8_t>{0x1C, uint8_t(8 + c.irq)}));
    EXPECT_TRUE(machine.interrupt_flag());
    EXPECT_EQ(machine.uart(b)->divisor(), c.divisor);
}

// Whatever state another program left the UART in, port_open leaves it programmed alike.
TEST(PortOpenAfterAnotherProgram, ProgramsTheUartWhateverItWasLeftWith) {
    // LCR 0x83 and 0x80 have the divisor latch open, so a write meant for IER would go to the
    // divisor. A divisor of 0x180 has a high byte of 1: if port_open wrote just the low byte 2,
    // the result would be 0x102.
    const vpc::UartStart left_behind[] = {{0x83, 0x00, 0x00, 12},
                                          {0x80, 0x0F, 0x0B, 1},
                                          {0x1B, 0x01, 0x1F, 0x180},
                                          {0x03, 0x03, 0x0B, 6}};
    for (const vpc::UartStart& start : left_behind) {
        SCOPED_TRACE(testing::Message() << "LCR " << int(start.lcr) << " IER " << int(start.ier));
        vpc::MachineConfig config = zep_test::traced_config();
        config.uart_start = start;
        zep_test::FreshPc pc(config);
        vpc::Machine& machine = pc.machine;
        port_open();
        const vpc::Uart& uart = *machine.uart(0x2F8);
        EXPECT_EQ(uart.lcr(), 0x03);
        EXPECT_EQ(uart.ier(), 0x03);
        EXPECT_EQ(uart.mcr(), 0x0B);
        EXPECT_EQ(uart.divisor(), 2u);
        port_close();
    }
}

TEST_P(RegisterSequence, PortCloseQuietsTheUartRestoresVectorsAndTheMaskBitAsFound) {
    const PortCase& c = GetParam();
    // Read before port_open replaces them, for the comparison after port_close.
    InterruptVector tick_before = machine.vector(0x1C);
    InterruptVector serial_before = machine.vector(8 + c.irq);
    port_open();
    EXPECT_EQ(machine.vector(0x1C), tick_isr);
    EXPECT_EQ(machine.vector(8 + c.irq), serial_isr);
    machine.diagnostics().clear_trace();
    port_close();
    // IER off first: a UART left asserting its interrupt holds an IRQ line that another
    // device or the next program may share.
    expect_accesses(accesses(machine), {{true, uint16_t(c.base + 1), 0x00},
                                        {false, 0x21, c.initial_mask & ~(1 << c.irq)},
                                        {true, 0x21, c.initial_mask},
                                        {true, 0x20, 0x20}});
    EXPECT_EQ(vector_sets(machine), (std::vector<uint8_t>{0x1C, uint8_t(8 + c.irq)}));
    EXPECT_EQ(machine.vector(0x1C), tick_before);
    EXPECT_EQ(machine.vector(8 + c.irq), serial_before);
    // Found unmasked (0x00, 0xA0), the IRQ is left unmasked: another device on it goes on.
    EXPECT_EQ(machine.pic().mask(), c.initial_mask);
    EXPECT_EQ(machine.uart(c.base)->mcr(), 0x0B) << "DTR and RTS stay on";
    EXPECT_EQ(machine.uart(c.base)->ier(), 0x00);
    EXPECT_FALSE(machine.uart(c.base)->interrupt_output());
    EXPECT_TRUE(machine.interrupt_flag());
}

TEST_P(RegisterSequence, SetDivisorLeavesLcrAsItFoundIt) {
    const PortCase& c = GetParam();
    port_open();
    // Different from the 0x03 that port_open writes, so a set_divisor that put back a fixed value
    // would fail.
    io_write(c.base + 3, 0x1B); // some other line settings
    machine.diagnostics().clear_trace();
    PortSettings.divisor = 12;
    set_divisor();
    // 0x1B with the top bit set is 0x9B. Until the last write closes the latch again, offset 0 is
    // the divisor and not the received byte.
    expect_accesses(accesses(machine), {{false, uint16_t(c.base + 3), 0x1B},
                                        {true, uint16_t(c.base + 3), 0x9B},
                                        {true, c.base, 12},
                                        {true, uint16_t(c.base + 1), 0x00},
                                        {true, uint16_t(c.base + 3), 0x1B}});
    EXPECT_EQ(machine.uart(c.base)->lcr(), 0x1B);
    // 115200 / 12 = 9600.
    EXPECT_EQ(machine.uart(c.base)->bit_rate(), 9600u);
    EXPECT_TRUE(machine.interrupt_flag()) << "restored";
}

// The first two cases find their IRQ masked, the last two find it open. The names are built from
// the values, which keeps them unique, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Ports, RegisterSequence,
                         ::testing::Values(PortCase{0x2F8, 3, 2, 0xB8}, PortCase{0x3F8, 4, 1, 0xB8},
                                           PortCase{0x2F8, 3, 6, 0x00},
                                           PortCase{0x3F8, 4, 12, 0xA0}),
                         [](const auto& info) {
                             const PortCase& c = info.param;
                             return "base_" + zep_test::hex(c.base) + "_irq_" +
                                    std::to_string(c.irq) + "_divisor_" +
                                    std::to_string(c.divisor) + "_mask_" +
                                    zep_test::hex(c.initial_mask);
                         });

// The counterpart of the check after set_divisor above: the interrupt flag is put back as it was,
// not simply switched on.
TEST(SetDivisorState, KeepsInterruptsOffWhenCalledWithThemOff) {
    zep_test::FreshPc pc(zep_test::traced_config());
    vpc::Machine& machine = pc.machine;
    interrupts_off();
    set_divisor();
    EXPECT_FALSE(machine.interrupt_flag());
}

// The 8259 accesses of /I=2. On an AT the card's IRQ 2 line is IRQ 9 at the slave
// (port 0xA1), and the master's IRQ 2 is the cascade: both are opened for the run and
// left as they were found. An XT has one 8259.
struct CascadeSequence {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool at;
    uint8_t master_mask;
    // Plays no part when at is false: those cases expect no access to 0xA0 or 0xA1.
    uint8_t slave_mask;
    std::vector<Access> open;
    std::vector<Access> close;
};

// Drops the UART's accesses, so these lists hold the 8259 ports alone and don't change with the
// UART's programming.
std::vector<Access> pic_accesses(const vpc::Machine& machine) {
    std::vector<Access> out;
    for (const Access& a : accesses(machine))
        if (a.port == 0x20 || a.port == 0x21 || a.port == 0xA0 || a.port == 0xA1) out.push_back(a);
    return out;
}

class Irq2Sequence : public ::testing::TestWithParam<CascadeSequence> {};

TEST_P(Irq2Sequence, OpenAndCloseTouchTheRightMasks) {
    const CascadeSequence& c = GetParam();
    vpc::MachineConfig config = zep_test::traced_config();
    config.second_pic = c.at;
    config.initial_pic_mask = c.master_mask;
    config.initial_slave_mask = c.slave_mask;
    zep_test::FreshPc pc(config);
    vpc::Machine& machine = pc.machine;
    PortSettings.irq = 2;
    port_open();
    {
        SCOPED_TRACE("port_open");
        expect_accesses(pic_accesses(machine), c.open);
    }
    // Vector 0x0A belongs to IRQ 2 on either machine: on an AT the BIOS handler for IRQ 9 passes
    // the interrupt on to it.
    EXPECT_EQ(vector_sets(machine), (std::vector<uint8_t>{0x1C, 0x0A}));
    machine.diagnostics().clear_trace();
    port_close();
    SCOPED_TRACE("port_close");
    expect_accesses(pic_accesses(machine), c.close);
}

// In the slave's mask bit 1 is IRQ 9, so opening turns 0xBE into 0xBC; in the master's, bit 2 is
// the cascade, so 0xBC becomes 0xB8. Closing puts back each bit as found, which is why
// at_irq9_found_unmasked writes 0xBC to the slave both times. The writes to 0x21 are expected even
// where the value does not change.
INSTANTIATE_TEST_SUITE_P(
    Machines, Irq2Sequence,
    ::testing::Values(
        CascadeSequence{"at",
                        true,
                        0xB8,
                        0xBE,
                        {{false, 0x21, 0xB8},
                         {false, 0xA1, 0xBE},
                         {true, 0xA1, 0xBC},
                         {true, 0x21, 0xB8},
                         {true, 0x20, 0x20}},
                        {{false, 0x21, 0xB8},
                         {false, 0xA1, 0xBC},
                         {true, 0xA1, 0xBE},
                         {true, 0x21, 0xB8},
                         {true, 0x20, 0x20}}},
        CascadeSequence{"at_cascade_found_masked",
                        true,
                        0xBC,
                        0xBE,
                        {{false, 0x21, 0xBC},
                         {false, 0xA1, 0xBE},
                         {true, 0xA1, 0xBC},
                         {true, 0x21, 0xB8},
                         {true, 0x20, 0x20}},
                        {{false, 0x21, 0xB8},
                         {false, 0xA1, 0xBC},
                         {true, 0xA1, 0xBE},
                         {true, 0x21, 0xBC},
                         {true, 0x20, 0x20}}},
        CascadeSequence{"at_irq9_found_unmasked",
                        true,
                        0xB8,
                        0xBC,
                        {{false, 0x21, 0xB8},
                         {false, 0xA1, 0xBC},
                         {true, 0xA1, 0xBC},
                         {true, 0x21, 0xB8},
                         {true, 0x20, 0x20}},
                        {{false, 0x21, 0xB8},
                         {false, 0xA1, 0xBC},
                         {true, 0xA1, 0xBC},
                         {true, 0x21, 0xB8},
                         {true, 0x20, 0x20}}},
        CascadeSequence{"xt",
                        false,
                        0xB8,
                        0xBE,
                        {{false, 0x21, 0xB8}, {true, 0x21, 0xB8}, {true, 0x20, 0x20}},
                        {{false, 0x21, 0xB8}, {true, 0x21, 0xB8}, {true, 0x20, 0x20}}},
        CascadeSequence{"xt_found_masked",
                        false,
                        0xBC,
                        0xBE,
                        {{false, 0x21, 0xBC}, {true, 0x21, 0xB8}, {true, 0x20, 0x20}},
                        {{false, 0x21, 0xB8}, {true, 0x21, 0xBC}, {true, 0x20, 0x20}}}),
    [](const ::testing::TestParamInfo<CascadeSequence>& info) {
        return std::string(info.param.name);
    });

} // namespace
