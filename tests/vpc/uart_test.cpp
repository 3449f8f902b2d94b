// The 8250 at register level: interrupt identification, clear-on-read rules,
// pacing, overrun and the OUT2 gate.
#include <gtest/gtest.h>

#include "platform/hardware.h"
#include "vpc/machine.h"
#include "vpc/scripted_peer.h"
#include "vpc_driver.h"

namespace {

const uint16_t base = 0x2F8;
// 10 / 57600 s = 173611.1 ns, cut to whole nanoseconds.
const uint64_t frame_57600 = 173611; // ns, 10 bits

enum class Op { write, read, peer, run };
struct Step {
    Op op;
    // Register offset for write and read, the character sent for peer, unused for run.
    uint8_t offset_or_byte;
    uint8_t value; // written, or expected
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

Step w(uint8_t offset, uint8_t value) {
    return {Op::write, offset, value};
}
Step r(uint8_t offset, uint8_t expected) {
    return {Op::read, offset, expected};
}
Step peer(uint8_t byte) {
    return {Op::peer, byte, 0};
}
Step frame() {
    return {Op::run, 0, 0};
}

class UartRegisters : public ::testing::TestWithParam<Scenario> {};

// Steps run in order on one machine, and a read is an action as well as a check: reading IIR or
// LSR can clear what the next step expects to find gone.
TEST_P(UartRegisters, FollowTheScript) {
    vpc::Machine machine;
    machine.bind();
    vpc::ScriptedPeer line(machine, base);
    // 57600 bit/s, 8N1, OUT2 off so nothing reaches the CPU.
    io_write(base + 3, 0x80);
    // With DLAB set, offsets 0 and 1 are the divisor latch: 115200 / 2 = 57600. Writing 0x03 to
    // the LCR afterwards clears DLAB, without which the scripts would reach the divisor in place
    // of data and IER.
    io_write(base + 0, 2);
    io_write(base + 1, 0);
    io_write(base + 3, 0x03);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        switch (step.op) {
        case Op::write:
            io_write(base + step.offset_or_byte, step.value);
            break;
        case Op::read:
            EXPECT_EQ(io_read(base + step.offset_or_byte), step.value);
            break;
        case Op::peer:
            line.send(step.offset_or_byte, 57600);
            break;
        case Op::run:
            // The extra 5 us lets a character finish before the next step reads its effect.
            run_for(machine, frame_57600 + 5000);
            break;
        }
    }
}

// Offset 0 is THR when written and the received character when read; under DLAB offsets 0 and 1
// are the divisor bytes.
const uint8_t thr = 0, ier = 1, iir = 2, lcr = 3, lsr = 5, msr = 6, scr = 7;

// IIR 0x01 means nothing pending, 0x02 THR empty, 0x04 received data, 0x06 line status. LSR 0x63
// is THR and transmitter empty (0x60), overrun (0x02) and data ready (0x01); reading it clears the
// overrun, so 0x61 follows. Of two characters written, the first moves to the shift register and
// the second fills THR, so LSR goes from 0x00 to 0x20 after one frame and 0x60 after two.
INSTANTIATE_TEST_SUITE_P(
    Scripts, UartRegisters,
    ::testing::Values(
        Scenario{
            "etbei_raises_thre_and_iir_read_clears_it",
            {r(iir, 0x01), w(ier, 0x02), r(iir, 0x02), r(iir, 0x01), w(ier, 0x02), r(iir, 0x01)}},
        Scenario{"etbei_with_thr_full_raises_nothing_until_it_empties",
                 {w(thr, 'a'), w(thr, 'b'), w(ier, 0x02), r(iir, 0x01), r(lsr, 0x00), frame(),
                  r(iir, 0x02), r(lsr, 0x20), frame(), r(lsr, 0x60)}},
        Scenario{"thr_write_clears_thre",
                 {w(ier, 0x02), w(thr, 'a'), r(iir, 0x02), w(thr, 'b'), r(iir, 0x01)}},
        Scenario{"priority_line_status_then_data_then_thre",
                 {w(ier, 0x07), peer('x'), peer('y'), frame(), frame(), r(iir, 0x06), r(lsr, 0x63),
                  r(iir, 0x04), r(lsr, 0x61), r(thr, 'y'), r(iir, 0x02), r(iir, 0x01)}},
        Scenario{"rbr_read_clears_received_data",
                 {w(ier, 0x01), peer('q'), frame(), r(iir, 0x04), r(thr, 'q'), r(iir, 0x01),
                  r(lsr, 0x60)}},
        Scenario{"disabled_causes_are_not_reported",
                 {peer('q'), frame(), r(iir, 0x01), r(lsr, 0x61), w(ier, 0x01), r(iir, 0x04)}},
        Scenario{"overrun_without_line_status_interrupt_keeps_data_id",
                 {w(ier, 0x01), peer('1'), peer('2'), frame(), frame(), r(iir, 0x04), r(lsr, 0x63),
                  r(lsr, 0x61), r(thr, '2')}},
        Scenario{"divisor_latch_behind_dlab",
                 {w(lcr, 0x83), w(thr, 0x0C), w(ier, 0x01), r(thr, 0x0C), r(ier, 0x01),
                  w(lcr, 0x03), r(ier, 0x00), r(lcr, 0x03), r(iir, 0x01)}},
        Scenario{"scratch_and_fixed_modem_status", {w(scr, 0x5A), r(scr, 0x5A), r(msr, 0xB0)}}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(UartPacing, CharacterTakesTenBitTimesAtTheDivisor) {
    struct Case {
        uint8_t divisor;
        uint32_t rate;
    };
    // The rate is 115200 / divisor, so 12 gives 9600; divisor 0 has no quotient and is expected to
    // run at 1 bit/s.
    for (Case c : {Case{1, 115200}, Case{2, 57600}, Case{12, 9600}, Case{0, 1}}) {
        vpc::MachineConfig config;
        vpc::Machine machine(config);
        machine.bind();
        vpc::ScriptedPeer line(machine, base);
        io_write(base + 3, 0x80);
        io_write(base + 0, c.divisor);
        io_write(base + 3, 0x03);
        io_write(base + 0, 0x41);
        io_write(base + 0, 0x42); // waits in THR, follows back to back
        run_for(machine, 3 * vpc::frame_ns(c.rate));
        // Asserted, not just expected, since the lines below index both characters.
        ASSERT_EQ(line.received.size(), 2u) << int(c.divisor);
        EXPECT_EQ(line.received[0].bit_rate, c.rate);
        EXPECT_EQ(line.received[0].end_ns - line.received[0].start_ns, vpc::frame_ns(c.rate));
        EXPECT_EQ(line.received[1].start_ns, line.received[0].end_ns);
        EXPECT_EQ(line.received[1].byte, 0x42);
    }
}

TEST(UartAbsent, AddressWithoutUartReadsFF) {
    vpc::MachineConfig config;
    config.uarts = {{0x3F8, 4}};
    vpc::Machine machine(config);
    machine.bind();
    // Written first, so that a value kept at the absent address would show in the reads.
    io_write(0x2F8 + 4, 0x0B);
    for (uint16_t offset = 0; offset < 8; offset++) EXPECT_EQ(io_read(0x2F8 + offset), 0xFF);
    EXPECT_EQ(io_read(0x3F8 + 7), 0x00); // the one that is there answers
}

// The registers a program taking these devices for a UART reads: the printer port's control
// latch and the VGA's input status where the IIR would be, both with bit 0 clear.
TEST(UartAbsent, APrinterPortAndAVgaAnswerAsThemselves) {
    vpc::Machine machine;
    machine.bind();
    EXPECT_EQ(io_read(0x37A), 0x0C) << "select, not initialising, as the BIOS leaves it";
    io_write(0x37A, 0x00); // a FIFO control write
    EXPECT_EQ(io_read(0x37A), 0x00);
    io_write(0x37A, 0xFF);
    EXPECT_EQ(io_read(0x37A), 0x3F) << "bits 6 and 7 read clear";
    io_write(0x378, 0x55);
    EXPECT_EQ(io_read(0x378), 0x55) << "the data latch";
    EXPECT_EQ(io_read(0x379), 0x7F) << "status, no printer";
    EXPECT_EQ(io_read(0x37B), 0xFF);

    EXPECT_EQ(io_read(0x3C2), 0x10) << "input status 0";
    io_write(0x3C2, 0x00); // goes to the miscellaneous output register
    EXPECT_EQ(io_read(0x3C2), 0x10);
    // What is written at 0x3C2 reads back at 0x3CC, so this is the 0x00 from above.
    EXPECT_EQ(io_read(0x3CC), 0x00);
    EXPECT_EQ(io_read(0x3C6), 0xFF) << "the DAC's pixel mask";
}

int serial_interrupts = 0;
// Reads until IIR bit 0 is set, so the UART's request drops before the EOI and the next character
// makes a new edge for the 8259. LSR is not read, so with line-status interrupts enabled an
// overrun would keep the loop running.
void counting_isr() {
    serial_interrupts++;
    while ((io_read(base + 2) & 1) == 0) (void)io_read(base + 0);
    io_write(0x20, 0x20);
}

TEST(UartOut2, GatesTheInterruptOntoTheIrqLine) {
    vpc::MachineConfig config;
    config.initial_pic_mask = 0x00;
    config.max_hold_windows = 0;
    vpc::Machine machine(config);
    machine.bind();
    vpc::ScriptedPeer line(machine, base);
    serial_interrupts = 0;
    // IRQ 0 to 7 arrive at vectors 8 to 15, so IRQ 3 is 0x0B.
    vector_set(0x0B, counting_isr);
    io_write(base + 3, 0x80);
    io_write(base + 0, 2);
    io_write(base + 3, 0x03);
    io_write(base + 1, 0x01);
    io_write(base + 4, 0x03); // DTR, RTS, no OUT2
    for (int i = 0; i < 3; i++) line.send(static_cast<uint8_t>('a' + i), 57600);
    run_for(machine, 4 * frame_57600);
    EXPECT_EQ(serial_interrupts, 0);
    // Nothing reads the received characters, so 'b' overwrites 'a' and 'c' overwrites 'b': two
    // overruns.
    EXPECT_EQ(machine.uart(base)->overruns(), 2u);
    EXPECT_FALSE(machine.uart(base)->interrupt_output());

    io_write(base + 4, 0x0B); // the pending data now reaches the 8259
    run_for(machine, 1000);
    // One interrupt, as only the last of the three characters is left to read.
    EXPECT_EQ(serial_interrupts, 1);
    line.send('d', 57600);
    line.send('e', 57600);
    run_for(machine, 3 * frame_57600);
    // 'd' and 'e' each interrupt once: 1 + 2 = 3.
    EXPECT_EQ(serial_interrupts, 3);
}

} // namespace

// Every port of the COM table is there: its UART takes a character from its
// own line and raises the IRQ the table gives it, and only that one.
TEST(ComPorts, EachPortOfTheTableHasItsUartAndIrq) {
    struct Port {
        uint16_t base;
        uint8_t irq;
    };
    for (const Port& port : {Port{0x3F8, 4}, Port{0x2F8, 3}, Port{0x3E8, 4}, Port{0x2E8, 3}}) {
        SCOPED_TRACE(testing::Message() << std::hex << port.base);
        vpc::MachineConfig config;
        config.max_hold_windows = 0;
        vpc::Machine machine(config);
        machine.bind();
        vpc::ScriptedPeer line(machine, port.base);
        io_write(port.base + 3, 0x80);
        io_write(port.base + 0, 2);
        io_write(port.base + 1, 0);
        io_write(port.base + 3, 0x03);
        io_write(port.base + 1, 0x01); // received data
        io_write(port.base + 4, 0x08); // OUT2
        line.send(0x5A, 57600);
        run_for(machine, 2 * frame_57600);
        // The whole request register is compared, so a second IRQ would fail the test: IRQ 3 gives
        // 0x08, IRQ 4 gives 0x10. Two frames last 0.35 ms, well short of the first timer tick at
        // 54.9 ms.
        EXPECT_EQ(machine.pic().irr(), 1u << port.irq);
        EXPECT_EQ(io_read(port.base + 0), 0x5A);
    }
}

TEST(ComPorts, WiringToAnAddressWithoutUartIsRefused) {
    vpc::Machine machine;
    vpc::ScriptedPeer* none = nullptr;
    // Both calls pass a null peer, so the address alone decides the result.
    EXPECT_FALSE(machine.attach_peer(0x2E0, none));
    EXPECT_TRUE(machine.attach_peer(0x2E8, none));
}
