#include "vpc/bios.h"

#include "vpc/machine.h"

namespace vpc {

namespace {

const uint8_t timer_vector = 0x08;
const uint8_t keyboard_vector = 0x09;
const uint8_t bus_irq2_vector = 0x0A;
const uint8_t irq7_vector = 0x0F;
const uint8_t break_vector = 0x1B;
const uint8_t critical_error_vector = 0x24;
const uint8_t tick_vector = 0x1C;
const uint8_t slave_first_vector = 0x70;
const uint32_t ticks_per_day = 0x1800B0;

// The routines as the vector table holds them: plain functions on the bound machine.
Bios& bios() {
    return Machine::bound()->bios();
}
void bios_iret() {}
void bios_user_tick() {}
void bios_int08() {
    bios().timer_interrupt();
}
void bios_int09() {
    bios().keyboard_interrupt();
}
void dos_int1b() {
    bios().dos_break();
}
void dos_int24() {
    Machine::bound()->dos().ask_abort_retry_fail();
}
template <int irq> void bios_unexpected_irq() {
    bios().unexpected_interrupt(irq);
}
template <int irq> void bios_slave_irq() {
    bios().slave_interrupt(irq);
}

} // namespace

Bios::Bios(const MachineConfig& config, Clock& clock, Cpu& cpu, Board& board, Keyboard& keyboard,
           Dos& dos)
    : config_(config), clock_(clock), cpu_(cpu), board_(board), keyboard_(keyboard), dos_(dos) {}

void Bios::install() {
    for (int v = 0; v < 256; v++) cpu_.set_vector(static_cast<uint8_t>(v), bios_iret);
    cpu_.set_vector(timer_vector, bios_int08);
    cpu_.set_vector(keyboard_vector, bios_int09);
    cpu_.set_vector(0x0A, bios_unexpected_irq<2>);
    cpu_.set_vector(0x0B, bios_unexpected_irq<3>);
    cpu_.set_vector(0x0C, bios_unexpected_irq<4>);
    cpu_.set_vector(0x0D, bios_unexpected_irq<5>);
    cpu_.set_vector(0x0E, bios_unexpected_irq<6>);
    cpu_.set_vector(irq7_vector, bios_unexpected_irq<7>);
    cpu_.set_vector(break_vector, dos_int1b);
    cpu_.set_vector(critical_error_vector, dos_int24);
    cpu_.set_vector(tick_vector, bios_user_tick);
    if (!board_.has_second_pic()) return;
    const InterruptVector slave_routines[8] = {
        bios_slave_irq<8>,  bios_slave_irq<9>,  bios_slave_irq<10>, bios_slave_irq<11>,
        bios_slave_irq<12>, bios_slave_irq<13>, bios_slave_irq<14>, bios_slave_irq<15>};
    for (uint8_t i = 0; i < 8; i++)
        cpu_.set_vector(static_cast<uint8_t>(slave_first_vector + i), slave_routines[i]);
}

void Bios::timer_interrupt() {
    clock_.advance(config_.bios_tick_cost_ns);
    if (++ticks_ >= ticks_per_day) ticks_ = 0;
    if (config_.tick_hook_with_interrupts_on) {
        board_.pic().end_of_interrupt();
        cpu_.interrupts_on(); // STI: the UART's IRQ may come during the hook
        cpu_.call(cpu_.vector(tick_vector));
        return;
    }
    cpu_.invoke(cpu_.vector(tick_vector));
    board_.pic().end_of_interrupt();
}

void Bios::keyboard_interrupt() {
    keyboard_.bios_handle(keyboard_.read_data());
    board_.pic().end_of_interrupt();
}

bool Bios::keyboard_handler_in_place() const {
    return cpu_.vector(keyboard_vector) == bios_int09;
}

void Bios::break_interrupt() {
    cpu_.invoke(cpu_.vector(break_vector));
}

void Bios::dos_break() {
    dos_.set_break_pending();
}

// As a PC BIOS does: OCW3 selects the ISR, and an IRQ not in service (a spurious IRQ 7)
// gets no EOI, which would end another routine's IRQ.
void Bios::unexpected_interrupt(uint8_t irq) {
    Pic& pic = board_.pic();
    clock_.advance(3 * uint64_t{config_.io_cost_ns});
    pic.write(0x20, Pic::read_in_service);
    if (pic.read(0x20) & (1u << irq)) pic.end_of_interrupt();
}

// The AT BIOS's handlers of IRQ 8 to 15: IRQ 9 is the bus's IRQ 2 line, handed on
// to INT 0Ah after the slave's EOI (that handler ends the master's); the others
// end both, the disk's counting itself.
void Bios::slave_interrupt(uint8_t irq) {
    board_.slave_pic().end_of_interrupt();
    if (irq == 9) {
        cpu_.invoke(cpu_.vector(bus_irq2_vector));
        return;
    }
    if (irq == 14) disk_interrupts_++;
    board_.pic().end_of_interrupt();
}

} // namespace vpc
