#include "vpc/cpu.h"

namespace vpc {

namespace {

// splitmix64: a small, well-mixed generator for the hold-back draws.
uint64_t next_random(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

const uint64_t host_poll_every = 15; // idle turns between host polls, less one

} // namespace

Cpu::Cpu(const MachineConfig& config, Clock& clock, Board& board, Diagnostics& diagnostics)
    : config_(config), clock_(clock), board_(board), pic_(board.pic()), diagnostics_(diagnostics),
      rng_(config.seed) {
    for (auto& v : ivt_) v = nullptr; // the BIOS fills the table
    diagnostics.on_tracing_change([this] { note_care(); });
    note_care();
}

// --- interrupts

void Cpu::invoke(InterruptVector handler) {
    bool saved = interrupt_flag_;
    interrupt_flag_ = false;
    if (handler)
        handler();
    else
        diagnostics_.fault("an interrupt through a null vector");
    interrupt_flag_ = saved;
}

void Cpu::call(InterruptVector handler) {
    bool saved = interrupt_flag_;
    if (handler)
        handler();
    else
        diagnostics_.fault("a call through a null vector");
    interrupt_flag_ = saved;
}

void Cpu::take_window() {
    if (pic_.deliverable() >= 0) hold_or_take();
}

// 0 to max_hold_windows from the seed; a power of two of choices (the default four) is
// drawn with a mask, which gives what the division gives.
uint8_t Cpu::draw_hold() {
    const uint64_t choices = config_.max_hold_windows + 1u;
    const uint64_t r = next_random(rng_);
    return static_cast<uint8_t>((choices & (choices - 1)) == 0 ? r & (choices - 1) : r % choices);
}

// A request the CPU can take: held back for the windows the seed draws, then taken.
void Cpu::hold_or_take() {
    if (!holding_) {
        holding_ = true;
        hold_left_ = config_.max_hold_windows == 0 ? 0 : draw_hold();
    }
    if (hold_left_ > 0) {
        hold_left_--;
        return;
    }
    take_interrupt();
}

// The CPU takes the interrupt, its hold-back over; the 8259 answers the acknowledge with
// what is requested then.
void Cpu::take_interrupt() {
    holding_ = false;
    if (config_.inta_delay_ns) clock_.advance(config_.inta_delay_ns);
    int irq = pic_.deliverable();
    if (irq < 0)
        deliver_spurious();
    else
        deliver(static_cast<uint8_t>(irq));
}

void Cpu::deliver(uint8_t irq) {
    const Acknowledged got = board_.acknowledge(irq);
    taken_[irq]++;
    if (diagnostics_.tracing()) trace_interrupt(TraceKind::interrupt, got.source, ivt_[got.vector]);
    clock_.advance(config_.interrupt_cost_ns);
    if (++interrupt_depth_ > deepest_interrupt_) deepest_interrupt_ = interrupt_depth_;
    invoke(ivt_[got.vector]);
    interrupt_depth_--;
}

void Cpu::deliver_spurious() {
    spurious_++;
    if (diagnostics_.tracing()) trace_interrupt(TraceKind::spurious, 7, ivt_[0x0F]);
    clock_.advance(config_.interrupt_cost_ns);
    if (++interrupt_depth_ > deepest_interrupt_) deepest_interrupt_ = interrupt_depth_;
    const uint32_t eois = board_.eoi_count();
    in_spurious_ = true;
    note_care();
    invoke(ivt_[0x0F]);
    in_spurious_ = false;
    note_care();
    if (board_.eoi_count() != eois) spurious_eois_++;
    interrupt_depth_--;
}

// --- the platform operations

void Cpu::trace_port(TraceKind kind, uint16_t port, uint8_t value) {
    diagnostics_.record(
        TraceEntry{kind, clock_.now_ns(), port, value, 0, 0, 0, 0, nullptr, nullptr});
}

void Cpu::trace_interrupt(TraceKind kind, uint8_t source, InterruptVector handler) {
    diagnostics_.record(TraceEntry{kind, clock_.now_ns(), 0, 0, source, 0, 0, 0, handler, nullptr});
}

uint8_t Cpu::io_read_in_full(uint16_t port) {
    clock_.advance(config_.io_cost_ns);
    window();
    note_spurious_access(port);
    const bool taken_after = taken_after_access();
    uint8_t value = board_.io_read(port);
    if (diagnostics_.tracing()) trace_port(TraceKind::port_read, port, value);
    if (taken_after) take_interrupt();
    return value;
}

void Cpu::io_write_in_full(uint16_t port, uint8_t value) {
    clock_.advance(config_.io_cost_ns);
    window();
    note_spurious_access(port);
    const bool taken_after = taken_after_access();
    if (diagnostics_.tracing()) trace_port(TraceKind::port_write, port, value);
    board_.io_write(port, value);
    // The next instruction boundary: an interrupt that this write caused (a THR write
    // raising THRE again, an unmask) can come before the foreground's next store; one
    // that the CPU saw during the write is taken there even if the write withdrew it.
    if (taken_after)
        take_interrupt();
    else
        window();
}

InterruptVector Cpu::vector_get(uint8_t number) {
    clock_.advance(config_.call_cost_ns);
    window();
    return ivt_[number];
}

void Cpu::vector_set(uint8_t number, InterruptVector handler) {
    clock_.advance(config_.call_cost_ns);
    window();
    if (diagnostics_.tracing())
        diagnostics_.record(TraceEntry{TraceKind::vector_set, clock_.now_ns(), 0, 0, number, 0, 0,
                                       0, handler, ivt_[number]});
    ivt_[number] = handler;
}

bool Cpu::interrupts_off() {
    clock_.advance(config_.call_cost_ns);
    window();
    bool were_on = interrupt_flag_;
    interrupt_flag_ = false;
    return were_on;
}

void Cpu::interrupts_on() {
    clock_.advance(config_.call_cost_ns);
    window();
    interrupt_flag_ = true;
}

void Cpu::interrupts_restore(bool were_on) {
    clock_.advance(config_.call_cost_ns);
    window();
    interrupt_flag_ = were_on;
}

void Cpu::chain_interrupt(InterruptVector handler) {
    clock_.advance(config_.call_cost_ns);
    window();
    invoke(handler);
}

// --- the turns of a busy-wait loop

void Cpu::cpu_idle() {
    count_turn();
    if (interrupt_due()) { // a held-back interrupt: no jump past it
        held_turn();
        return;
    }
    idle_turn();
}

// Every turn counts, and every few let the host bring outside events in.
void Cpu::count_turn() {
    idle_calls_++;
    if (config_.host_poll && (idle_calls_ & host_poll_every) == 0) config_.host_poll();
}

// A turn with the interrupt held back: the CPU runs on for a moment, as it would in the loop.
void Cpu::held_turn() {
    clock_.jump_to(clock_.now_ns() + config_.idle_cost_ns);
    if (clock_.now_ns() >= clock_.next_time()) {
        clock_.run_due_events();
        window();
    } else {
        hold_or_take(); // nothing has run since the test: the request still stands
    }
}

// A turn with nothing to take: on to the next event.
void Cpu::idle_turn() {
    if (config_.real_clock) {
        idle_in_real_time();
        return;
    }
    const uint64_t next = clock_.next_time();
    if (next == UINT64_MAX) {
        clock_.advance(config_.idle_cost_ns);
        return;
    }
    if (next > clock_.now_ns()) clock_.jump_to(next);
    clock_.run_due_events();
    window();
}

// The clock follows real time, one event at a time: a wait that ends late (the host ran
// something else) brings the clock to the next event only, so that its interrupt is taken
// before the one after it is due, as a PC would have; the turns that follow catch up.
void Cpu::idle_in_real_time() {
    const uint64_t next = clock_.next_time();
    uint64_t reached = config_.real_clock->wait_until(next);
    if (reached > next) reached = next;
    if (reached > clock_.now_ns()) clock_.jump_to(reached);
    config_.real_clock->deliver();
    clock_.run_due_events();
    window();
}

} // namespace vpc
