#include "vpc/machine.h"

#include <cstdio>
#include <cstdlib>

namespace vpc {

Machine* Machine::bound_ = nullptr;

namespace {

Machine& bios_machine() {
    return *Machine::bound();
}

// The BIOS and DOS routines found in the vector table at start.
void bios_iret() {}
void bios_user_tick() {}
void bios_int08() {
    bios_machine().bios_timer_interrupt();
}
void bios_int09() {
    bios_machine().bios_keyboard_interrupt();
}
void dos_int1b() {
    bios_machine().dos().set_break_pending();
}
template <int irq> void bios_unexpected_irq() {
    bios_machine().bios_unexpected_interrupt(irq);
}
template <int irq> void bios_slave_irq() {
    bios_machine().bios_slave_interrupt(irq);
}

const uint8_t tick_vector = 0x1C;
const uint8_t break_vector = 0x1B;
const size_t max_faults = 100;
const size_t max_uarts = 32; // two event sources each in one 64-bit word

// splitmix64: a small, well-mixed generator for the hold-back draws.
uint64_t next_random(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config), rng_(config.seed), keyboard_(*this), screen_(config.startup_attribute),
      dos_(*this, config.break_checking, config.host_directory) {
    for (auto& v : ivt_) v = bios_iret;
    ivt_[0x08] = bios_int08;
    ivt_[0x09] = bios_int09;
    ivt_[0x0A] = bios_unexpected_irq<2>;
    ivt_[0x0B] = bios_unexpected_irq<3>;
    ivt_[0x0C] = bios_unexpected_irq<4>;
    ivt_[0x0D] = bios_unexpected_irq<5>;
    ivt_[0x0E] = bios_unexpected_irq<6>;
    ivt_[0x0F] = bios_unexpected_irq<7>;
    ivt_[break_vector] = dos_int1b;
    ivt_[tick_vector] = bios_user_tick;
    pic_.reset(config.initial_pic_mask);
    if (config.second_pic) {
        slave_pic_.reset(config.initial_slave_mask);
        pic_.cascade_from(&slave_pic_, 2);
        ivt_[0x70] = bios_slave_irq<8>;
        ivt_[0x71] = bios_slave_irq<9>;
        ivt_[0x72] = bios_slave_irq<10>;
        ivt_[0x73] = bios_slave_irq<11>;
        ivt_[0x74] = bios_slave_irq<12>;
        ivt_[0x75] = bios_slave_irq<13>;
        ivt_[0x76] = bios_slave_irq<14>;
        ivt_[0x77] = bios_slave_irq<15>;
    }
    size_t uart_count = config.uarts.size();
    if (uart_count > max_uarts) {
        fault("more than 32 UARTs: only the first 32 are fitted");
        uart_count = max_uarts;
    }
    uarts_.reserve(uart_count);
    port_uart_.assign(0x10000, nullptr);
    for (size_t i = 0; i < uart_count; i++) {
        uint16_t base = config.uarts[i].base;
        uarts_.emplace_back(*this, static_cast<uint8_t>(i), base, config.uarts[i].irq,
                            config.uart_start);
        uarts_on_line_[config.uarts[i].irq] |= 1u << i;
        // The first UART whose eight registers cover a port answers it.
        for (uint16_t offset = 0; offset < 8; offset++) {
            Uart*& at = port_uart_[static_cast<uint16_t>(base + offset)];
            if (!at) at = &uarts_[i];
        }
    }
    lines_.resize(uarts_.size());
    tracing_ = config.trace;
    note_care();
    ticks_scheduled_ = 1;
    pit_next_ = tick_time(1);
    note_event(pit_next_);
}

Machine::~Machine() {
    if (bound_ == this) bound_ = nullptr;
}

void Machine::bind() {
    bound_ = this;
}

void Machine::fault(const std::string& what) {
    if (faults_.size() < max_faults) faults_.push_back(what);
}

void Machine::set_stuck(const std::string& why) {
    if (!stuck_) fault(why);
    stuck_ = true;
}

// --- events

uint64_t Machine::schedule(uint64_t at_ns, std::function<void()> callback) {
    uint64_t id = next_callback_++;
    callbacks_[id] = std::move(callback);
    post(at_ns, EventKind::callback, 0, 0, id);
    return id;
}

uint64_t Machine::schedule_watch(uint64_t at_ns, std::function<void()> callback) {
    uint64_t id = schedule(at_ns, std::move(callback));
    watches_.insert(id);
    return id;
}

void Machine::cancel(uint64_t id) {
    callbacks_.erase(id);
    watches_.erase(id);
}

// Sources in a fixed order at equal times: PIT, then each UART's transmitter
// and line, then the queue (which keeps its own posting order).
void Machine::run_due_events() {
    // Devices see the event's own time, so line timing does not drift with CPU costs.
    const uint64_t reached = now_;
    for (;;) {
        uint64_t best = pit_next_;
        uint64_t second = UINT64_MAX; // the earliest of the other sources
        int source = -1;              // -1 PIT, 2i transmitter i, 2i + 1 line i, -2 queue
        for (uint64_t busy = busy_sources_; busy != 0; busy &= busy - 1) {
            int bit = __builtin_ctzll(busy);
            size_t i = static_cast<size_t>(bit >> 1);
            uint64_t at = (bit & 1) ? lines_[i].next_end() : uarts_[i].tx_done_at();
            if (at == UINT64_MAX) {
                busy_sources_ &= ~(1ull << bit);
                continue;
            }
            if (at < best) {
                second = best;
                best = at;
                source = bit;
            } else if (at < second) {
                second = at;
            }
        }
        const uint64_t queued = events_.next_time();
        if (queued < best) {
            second = best;
            best = queued;
            source = -2;
        } else if (queued < second) {
            second = queued;
        }
        if (best > reached) {
            next_time_ = best; // the earliest of all, as nothing is due
            break;
        }
        now_ = best;
        if (source == -1) {
            pic_.raise(0);
            pit_next_ = tick_time(++ticks_scheduled_);
        } else if (source >= 0) {
            size_t i = static_cast<size_t>(source >> 1);
            if (source & 1) {
                line_arrival(static_cast<uint8_t>(i));
            } else {
                // A character's end moves no other source later: whatever it sets off (the
                // next character, the peer's answer, a timer) is noted as it is scheduled,
                // so the earliest of all is known without looking at every source again.
                next_time_ = second;
                uarts_[i].transmit_done();
                if (next_time_ > reached) break;
            }
        } else {
            dispatch(events_.pop());
        }
    }
    now_ = reached;
}

void Machine::line_arrival(uint8_t index) {
    Uart& uart = uarts_[index];
    PendingChar c = lines_[index].pending.pop();
    if (c.bit_rate == uart.bit_rate()) { // the common case: the character as it was sent
        if (tracing_)
            record(TraceEntry{TraceKind::line_to_pc, now_, uart.base(), c.byte, c.byte, c.bit_rate,
                              now_ - uart.frame_time_ns(), now_, nullptr, nullptr});
        uart.receive(c.byte, false);
        return;
    }
    DecodedChars got = decode_at_rate(c.byte, c.bit_rate, uart.bit_rate());
    if (tracing_)
        record(TraceEntry{TraceKind::line_to_pc, now_, uart.base(),
                          got.count ? got.chars[0].byte : c.byte, c.byte, c.bit_rate,
                          now_ - frame_ns(c.bit_rate), now_, nullptr, nullptr});
    if (got.count == 0) return;
    uart.receive(got.chars[0].byte, got.chars[0].framing_error);
    uint64_t frame = uart.frame_time_ns();
    for (uint8_t i = 1; i < got.count; i++)
        post(now_ + i * frame, EventKind::line_rx_extra, index, got.chars[i].byte,
             got.chars[i].framing_error);
}

void Machine::dispatch(const Event& event) {
    switch (event.kind) {
    case EventKind::line_rx_extra:
        uarts_[event.unit].receive(static_cast<uint8_t>(event.arg), event.arg2 != 0);
        return;
    case EventKind::keyboard_byte:
        keyboard_.byte_from_keyboard(static_cast<uint8_t>(event.arg));
        return;
    case EventKind::keyboard_load:
        keyboard_.load_next();
        return;
    case EventKind::callback: {
        auto found = callbacks_.find(event.arg2);
        if (found == callbacks_.end()) return; // cancelled
        std::function<void()> callback = std::move(found->second);
        callbacks_.erase(found);
        watches_.erase(event.arg2);
        callback();
        return;
    }
    }
}

void Machine::run_for(uint64_t ns) {
    uint64_t target = now_ + ns;
    while (now_ < target) {
        bool due = interrupt_due();
        if (!due && next_time_ > target) {
            now_ = target;
            break;
        }
        op_cpu_idle();
    }
}

bool Machine::run_until(const std::function<bool()>& done, uint64_t timeout_ns) {
    uint64_t deadline = now_ + timeout_ns;
    while (!done()) {
        if (now_ >= deadline) return false;
        bool due = interrupt_due();
        if (!due && next_time_ > deadline) {
            now_ = deadline;
            continue;
        }
        op_cpu_idle();
    }
    return true;
}

// --- line

Uart* Machine::uart(uint16_t base) {
    for (Uart& u : uarts_)
        if (u.base() == base) return &u;
    return nullptr;
}

bool Machine::attach_peer(uint16_t base, LinePeer* peer) {
    for (size_t i = 0; i < uarts_.size(); i++) {
        if (uarts_[i].base() != base) continue;
        lines_[i].peer = peer;
        uarts_[i].set_peer_watches(peer && peer->watches_starts());
        return true;
    }
    return false;
}

void Machine::peer_send(uint16_t base, uint8_t byte, uint32_t bit_rate) {
    for (size_t i = 0; i < uarts_.size(); i++) {
        if (uarts_[i].base() != base) continue;
        Line& line = lines_[i];
        uint64_t start = line.peer_free_ns > now_ ? line.peer_free_ns : now_;
        line.peer_free_ns = start + frame_ns(bit_rate);
        line.pending.push(PendingChar{line.peer_free_ns, bit_rate, byte});
        busy_sources_ |= 2ull << (2 * i);
        note_event(line.peer_free_ns);
        return;
    }
}

uint64_t Machine::peer_line_free_ns(uint16_t base) const {
    for (size_t i = 0; i < uarts_.size(); i++)
        if (uarts_[i].base() == base) return lines_[i].peer_free_ns;
    return 0;
}

void Machine::peer_arrived(uint16_t base, uint8_t byte, uint32_t bit_rate) {
    for (size_t i = 0; i < uarts_.size(); i++) {
        if (uarts_[i].base() != base) continue;
        Line& line = lines_[i];
        uint64_t end = line.peer_free_ns + frame_ns(bit_rate);
        if (end < now_) end = now_;
        line.peer_free_ns = end;
        line.pending.push(PendingChar{end, bit_rate, byte});
        busy_sources_ |= 2ull << (2 * i);
        note_event(end);
        return;
    }
}

void Machine::deliver_to_peer(uint8_t uart_index, const LineChar& c) {
    if (LinePeer* peer = lines_[uart_index].peer) peer->on_char(c);
}

void Machine::start_to_peer(uint8_t uart_index, const LineChar& c) {
    if (LinePeer* peer = lines_[uart_index].peer) peer->on_char_start(c);
}

uint64_t Machine::peer_hold_until(uint8_t uart_index) const {
    LinePeer* peer = lines_[uart_index].peer;
    if (!peer) return 0;
    uint64_t until = peer->hold_until(now_);
    return until > now_ ? until : 0;
}

// --- keyboard

void Machine::scan_codes(uint64_t at_ns, const std::vector<uint8_t>& codes, uint64_t gap_ns) {
    for (size_t i = 0; i < codes.size(); i++)
        post(at_ns + i * gap_ns, EventKind::keyboard_byte, 0, codes[i]);
}

void Machine::type_text(uint64_t at_ns, const std::string& text, uint64_t gap_ns) {
    const uint64_t press_ns = gap_ns / 3; // key down, then up
    uint64_t at = at_ns;
    for (char c : text) {
        uint8_t scan;
        bool shifted;
        if (!Keyboard::scan_for(c, scan, shifted)) {
            fault(std::string("no key types '") + c + "'");
            continue;
        }
        std::vector<uint8_t> codes;
        if (shifted) codes.push_back(0x2A);
        codes.push_back(scan);
        codes.push_back(static_cast<uint8_t>(scan | 0x80));
        if (shifted) codes.push_back(0xAA);
        scan_codes(at, codes, press_ns / codes.size() + 1);
        at += gap_ns;
    }
}

void Machine::press_ctrl_break(uint64_t at_ns) {
    scan_codes(at_ns, {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D});
}

void Machine::press_ctrl_c(uint64_t at_ns) {
    scan_codes(at_ns, {0x1D, 0x2E, 0xAE, 0x9D});
}

void Machine::expect(const std::string& text, std::function<void()> callback) {
    expectations_.push_back(Expectation{text, std::move(callback), 0, false});
    check_expectations();
}

void Machine::check_expectations() {
    const std::string& out = dos_.stdout_raw();
    for (size_t i = 0; i < expectations_.size(); i++) {
        Expectation& e = expectations_[i];
        if (e.done) continue;
        size_t from = e.searched >= e.text.size() ? e.searched - e.text.size() + 1 : 0;
        e.searched = out.size();
        if (out.find(e.text, from) == std::string::npos) continue;
        e.done = true;
        std::function<void()> callback = e.callback; // may add expectations
        callback();
    }
}

bool Machine::key_can_arrive() const {
    return keyboard_.input_waiting() || callbacks_.size() > watches_.size() ||
           events_.count(EventKind::keyboard_byte) > 0 ||
           events_.count(EventKind::keyboard_load) > 0;
}

void Machine::bios_keyboard_interrupt() {
    keyboard_.bios_handle(keyboard_.read_data());
    pic_.end_of_interrupt();
}

// The AT BIOS's handlers of IRQ 8 to 15: IRQ 9 is the bus's IRQ 2 line, handed on
// to INT 0Ah after the slave's EOI (that handler ends the master's); the others
// end both, the disk's counting itself.
void Machine::bios_slave_interrupt(uint8_t irq) {
    slave_pic_.end_of_interrupt();
    if (irq == 9) {
        invoke(ivt_[0x0A]);
        return;
    }
    if (irq == 14) disk_interrupts_++;
    pic_.end_of_interrupt();
}

void Machine::raise_bus_irq(uint8_t line) {
    if (config_.second_pic && line == 2)
        slave_pic_.raise(1);
    else
        pic_.raise(line);
}

// As a PC BIOS does: OCW3 selects the ISR, and an IRQ not in service (a spurious IRQ 7)
// gets no EOI, which would end another routine's IRQ.
void Machine::bios_unexpected_interrupt(uint8_t irq) {
    advance(3 * uint64_t{config_.io_cost_ns});
    pic_.write(0x20, 0x0B);
    if (pic_.read(0x20) & (1u << irq)) pic_.end_of_interrupt();
}

void Machine::bus_line_changed(uint8_t line) {
    bool high = ((pulses_ >> line) & 1u) || (uart_outputs_ & uarts_on_line_[line]) != 0;
    if (config_.second_pic && line == 2)
        slave_pic_.set_line(1, high);
    else
        pic_.set_line(line, high);
}

void Machine::pulse_bus_irq(uint8_t line, uint64_t at_ns, uint64_t width_ns) {
    const uint8_t bit = static_cast<uint8_t>(1u << (line & 7));
    schedule_watch(at_ns, [this, line, bit] {
        pulses_ = static_cast<uint8_t>(pulses_ | bit);
        bus_line_changed(line);
    });
    schedule_watch(at_ns + width_ns, [this, line, bit] {
        pulses_ = static_cast<uint8_t>(pulses_ & ~bit);
        bus_line_changed(line);
    });
}

void Machine::bios_break_interrupt() {
    invoke(ivt_[break_vector]);
}

// --- interrupts and ports

void Machine::invoke(InterruptVector handler) {
    invocations_++;
    bool saved = interrupt_flag_;
    interrupt_flag_ = false;
    if (handler)
        handler();
    else
        fault("an interrupt through a null vector");
    interrupt_flag_ = saved;
}

void Machine::deliver(uint8_t irq) {
    pic_.acknowledge(irq);
    uint8_t vector = static_cast<uint8_t>(8 + irq);
    uint8_t source = irq;
    if (config_.second_pic && irq == 2) {
        // The slave gives the vector of its own highest request.
        int slave_irq = slave_pic_.deliverable();
        if (slave_irq >= 0) {
            slave_pic_.acknowledge(static_cast<uint8_t>(slave_irq));
            vector = static_cast<uint8_t>(0x70 + slave_irq);
            source = static_cast<uint8_t>(8 + slave_irq);
        }
    }
    taken_[irq]++;
    if (tracing_) trace_interrupt(TraceKind::interrupt, source, ivt_[vector]);
    advance(config_.interrupt_cost_ns);
    if (++interrupt_depth_ > deepest_interrupt_) deepest_interrupt_ = interrupt_depth_;
    invoke(ivt_[vector]);
    interrupt_depth_--;
}

void Machine::deliver_spurious() {
    spurious_++;
    if (tracing_) trace_interrupt(TraceKind::spurious, 7, ivt_[0x0F]);
    advance(config_.interrupt_cost_ns);
    if (++interrupt_depth_ > deepest_interrupt_) deepest_interrupt_ = interrupt_depth_;
    const uint32_t eois = pic_.eoi_count() + slave_pic_.eoi_count();
    in_spurious_ = true;
    note_care();
    invoke(ivt_[0x0F]);
    in_spurious_ = false;
    note_care();
    if (pic_.eoi_count() + slave_pic_.eoi_count() != eois) spurious_eois_++;
    interrupt_depth_--;
}

// The CPU takes the interrupt, its hold-back over; the 8259 answers the acknowledge with
// what is requested then.
void Machine::take_interrupt() {
    holding_ = false;
    if (config_.inta_delay_ns) advance(config_.inta_delay_ns);
    int irq = pic_.deliverable();
    if (irq < 0)
        deliver_spurious();
    else
        deliver(static_cast<uint8_t>(irq));
}

// 0 to max_hold_windows from the seed; a power of two of choices (the default four) is
// drawn with a mask, which gives what the division gives, without its latency.
uint8_t Machine::draw_hold() {
    const uint64_t choices = config_.max_hold_windows + 1u;
    const uint64_t r = next_random(rng_);
    return static_cast<uint8_t>((choices & (choices - 1)) == 0 ? r & (choices - 1) : r % choices);
}

void Machine::take_window() {
    if (pic_.deliverable() >= 0) hold_or_take();
}

// The window that ends a turn of a loop that only idles is the one place where its held turns
// are drawn and may be taken at once; a port access that a timer makes during the turn is a
// window of its own.
void Machine::take_turn_window() {
    if (pic_.deliverable() < 0) return;
    if (!holding_ && quiet_loop_) {
        begin_hold();
        take_quiet_held_turns();
    }
    hold_or_take();
}

void Machine::begin_hold() {
    holding_ = true;
    hold_left_ = config_.max_hold_windows == 0 ? 0 : draw_hold();
}

// A request the CPU can take: held back for the windows the seed draws, then taken.
void Machine::hold_or_take() {
    if (!holding_) begin_hold();
    if (hold_left_ > 0) {
        hold_left_--;
        return;
    }
    take_interrupt();
}

// The held turns of a loop that only idles (op_program_idle), all at once where none of them
// meets an event or a host poll: each would only add its time and its count, and the last one
// takes the interrupt. (Without a branch on their number, none included: it is drawn, so a
// loop over the turns is a guess the CPU mostly gets wrong.)
void Machine::take_quiet_held_turns() {
    const uint64_t turns = hold_left_;
    const uint64_t until = now_ + turns * config_.idle_cost_ns;
    const bool polls =
        config_.host_poll && (idle_calls_ & host_poll_every) + turns > host_poll_every;
    if (until >= next_time_ || polls || config_.real_clock) return;
    now_ = until;
    idle_calls_ += turns;
    hold_left_ = 0;
}

uint8_t Machine::internal_io_read(uint16_t port) {
    if (Uart* u = uart_at_port(port)) return u->read(static_cast<uint8_t>(port - u->base()));
    switch (port) {
    case 0x20:
    case 0x21:
        return pic_.read(port);
    case 0xA0:
    case 0xA1:
        return config_.second_pic ? slave_pic_.read(port) : 0xFF;
    case 0x60:
        return keyboard_.read_data();
    case 0x64:
        return keyboard_.read_status();
    default:
        return 0xFF; // nothing answers
    }
}

void Machine::internal_io_write(uint16_t port, uint8_t value) {
    if (Uart* u = uart_at_port(port)) {
        u->write(static_cast<uint8_t>(port - u->base()), value);
        return;
    }
    if (port == 0x20 || port == 0x21) pic_.write(port, value);
    if ((port == 0xA0 || port == 0xA1) && config_.second_pic) slave_pic_.write(port, value);
}

// Out of line: the entry's frame would otherwise cost every port access its set-up.
void Machine::trace_port(TraceKind kind, uint16_t port, uint8_t value) {
    record(TraceEntry{kind, now_, port, value, 0, 0, 0, 0, nullptr, nullptr});
}

void Machine::trace_interrupt(TraceKind kind, uint8_t source, InterruptVector handler) {
    record(TraceEntry{kind, now_, 0, 0, source, 0, 0, 0, handler, nullptr});
}

uint8_t Machine::io_read_in_full(uint16_t port) {
    advance(config_.io_cost_ns);
    window();
    note_spurious_access(port);
    const bool taken_after = taken_after_access();
    uint8_t value = internal_io_read(port);
    if (tracing_) trace_port(TraceKind::port_read, port, value);
    if (taken_after) take_interrupt();
    return value;
}

void Machine::io_write_in_full(uint16_t port, uint8_t value) {
    advance(config_.io_cost_ns);
    window();
    note_spurious_access(port);
    const bool taken_after = taken_after_access();
    if (tracing_) trace_port(TraceKind::port_write, port, value);
    internal_io_write(port, value);
    // The next instruction boundary: an interrupt that this write caused (a THR write
    // raising THRE again, an unmask) can come before the foreground's next store; one
    // that the CPU saw during the write is taken there even if the write withdrew it.
    if (taken_after)
        take_interrupt();
    else
        window();
}

InterruptVector Machine::op_vector_get(uint8_t number) {
    advance(config_.call_cost_ns);
    window();
    return ivt_[number];
}

void Machine::op_vector_set(uint8_t number, InterruptVector handler) {
    advance(config_.call_cost_ns);
    window();
    if (tracing_)
        record(
            TraceEntry{TraceKind::vector_set, now_, 0, 0, number, 0, 0, 0, handler, ivt_[number]});
    ivt_[number] = handler;
}

bool Machine::op_interrupts_off() {
    advance(config_.call_cost_ns);
    window();
    bool were_on = interrupt_flag_;
    interrupt_flag_ = false;
    return were_on;
}

void Machine::op_interrupts_on() {
    advance(config_.call_cost_ns);
    window();
    interrupt_flag_ = true;
}

void Machine::op_interrupts_restore(bool were_on) {
    advance(config_.call_cost_ns);
    window();
    interrupt_flag_ = were_on;
}

void Machine::op_chain_interrupt(InterruptVector handler) {
    advance(config_.call_cost_ns);
    window();
    invoke(handler);
}

void Machine::op_cpu_idle() {
    count_turn();
    if (interrupt_due()) { // a held-back interrupt: no jump past it
        held_turn();
        return;
    }
    idle_turn();
}

// A turn with the interrupt held back: the CPU runs on for a moment, as it would in the loop.
void Machine::held_turn() {
    now_ += config_.idle_cost_ns;
    if (now_ >= next_time_) {
        run_due_events();
        turn_window();
    } else {
        hold_or_take(); // nothing has run since the test: the request still stands
    }
}

// A turn with nothing to take: on to the next event.
void Machine::idle_turn() {
    if (config_.real_clock) {
        idle_in_real_time();
        return;
    }
    uint64_t next = next_time_;
    if (next == UINT64_MAX) {
        advance(config_.idle_cost_ns);
        return;
    }
    if (next > now_) now_ = next;
    run_due_events();
    turn_window();
}

// A busy-wait loop that made no platform operation since its last turn depends on nothing but
// the program's memory, and only the program's own routines change that: until one of them
// runs, the loop would come straight back to idle, again with no operation. So while a due
// interrupt is held back, its further turns are taken here, each with its own time and host
// poll, instead of going back to the loop for nothing.
void Machine::op_program_idle() {
    const bool only_idling = program_operations_ == operations_at_idle_;
    const uint64_t invoked = invocations_;
    quiet_loop_ = only_idling;
    op_cpu_idle();
    quiet_loop_ = false;
    if (only_idling) {
        while (invocations_ == invoked && holding_) {
            count_turn();
            if (!interrupt_due()) { // withdrawn meanwhile, or the host changed something
                idle_turn();
                break;
            }
            held_turn();
        }
    }
    operations_at_idle_ = program_operations_;
}

// The clock follows real time, one event at a time: a wait that ends late (the host ran
// something else) brings the clock to the next event only, so that its interrupt is taken
// before the one after it is due, as a PC would have; the turns that follow catch up.
void Machine::idle_in_real_time() {
    uint64_t next = next_time_;
    uint64_t reached = config_.real_clock->wait_until(next);
    if (reached > next) reached = next;
    if (reached > now_) now_ = reached;
    config_.real_clock->deliver();
    run_due_events();
    window();
}

} // namespace vpc
