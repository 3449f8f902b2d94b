// The deterministic virtual PC behind the platform operations (hardware.h,
// console.h, dos.h) on the simulated machines.
//
// Model, in short:
// - One thread, one virtual clock in nanoseconds. Time advances by fixed CPU
//   costs at every platform operation (about 1 us per port access, like ISA)
//   and, in cpu_idle(), by jumping to the next scheduled event when no
//   interrupt is pending or held back. The PIT, each transmitter and each
//   line keep their own next time (the hot path); everything else (keys,
//   callbacks) goes through a queue ordered by (time, sequence). Devices and
//   callbacks see the event's own time in now_ns().
// - Interrupts: a 256-entry vector table of plain functions, the CPU interrupt
//   flag, a master 8259 (mask, IRR, ISR, edge-triggered, IRQ 0 highest,
//   non-specific EOI). Every platform operation and cpu_idle() is an interrupt
//   window; a due interrupt is taken before the operation's own effect, and a
//   port write is a window after its effect too (the next instruction). The
//   seed decides how many windows a due interrupt is held back (0 to
//   max_hold_windows, a few microseconds at most), so one seed is one
//   interleaving, replayable. A busy-wait loop that did nothing between two of its
//   cpu_idle() turns is not woken for the turns that only hold an interrupt back:
//   those are taken inside cpu_idle(), each with its own time and host poll (all
//   at once, where no event and no host poll falls among them).
//   A UART's interrupt output is a level on its bus line (lines shared by
//   several UARTs are their OR): a line that falls before the acknowledge
//   withdraws its request. With an acknowledge delay (inta_delay_ns) the
//   8259's acknowledge comes that long after the CPU took the interrupt, and
//   the CPU that saw a request during a port access takes it right after the
//   access, whatever the access did to the line; an acknowledge that finds no
//   request gets IRQ 7's vector with nothing in service (a spurious IRQ 7). The
//   BIOS's handler of an IRQ nobody hooked sends EOI only for one in service.
// - PIT tick at 1,193,182 / 65,536 Hz on IRQ 0; the BIOS INT 08 handler counts
//   the time of day, calls vector 0x1C like an interrupt, then sends EOI.
// - 8250/16450 UARTs at their base addresses (registers, IIR priorities and
//   clear-on-read rules, THR + shift register paced at 10 bit times per
//   character, overrun, OUT2 gating the IRQ line). No loopback mode, MSR fixed
//   at CTS+DSR+DCD, FIFOs never enabled. COM 1 to 4 by default. A base address
//   without a UART reads 0xFF.
// - The line carries each character with the rate it was sent at; a receiver
//   at another rate samples the sender's waveform at its own bit centres (the
//   sender's character alone, idle before and after it), which may give
//   several characters and framing errors. Extra characters from one sent
//   character arrive one receiver frame apart.
// - Keyboard controller (0x60, 0x64, IRQ 1) fed by scheduled set-1 scan codes;
//   the BIOS INT 09 handler fills the 16-word BIOS buffer (15 keys, as a real
//   BIOS) and handles Ctrl-Break (buffer emptied, a 0x0000 word stored, break
//   flag set, INT 1B called, whose default DOS handler sets the DOS break flag).
// - 80x25 text screen with attributes; standard output is drawn by a BIOS
//   teletype, the console operations write directly.
// - DOS services: Ctrl-Break checking flag, INT 23h handler called at console
//   calls as DOS would ("^C" CR LF echoed first; with checking on, at file
//   calls too), key input from the BIOS buffer, standard output recorded as
//   raw bytes and in host form (a CR is held until the next byte shows it is
//   not the CR of a CR LF), an in-memory file table (and an optional host
//   directory).
// - Tracing (off by default) records the program's port accesses, vector
//   swaps, interrupts taken and the line's characters both ways.
// - vpc/scripted_peer.h: a recording, optionally echoing peer for tests.
// - A blocking key read that can never be satisfied (no key waiting, no
//   keyboard input and no callback scheduled) records a fault, sets stuck(),
//   and hands back config.stuck_key (default 'N', which ends any prompt of
//   the program), so a run always ends.
#pragma once
#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine_types.h"
#include "vpc/dos_services.h"
#include "vpc/events.h"
#include "vpc/keyboard.h"
#include "vpc/line.h"
#include "vpc/pic.h"
#include "vpc/real_clock.h"
#include "vpc/screen.h"
#include "vpc/trace.h"
#include "vpc/uart.h"

namespace vpc {

struct UartSpec {
    uint16_t base;
    uint8_t irq;
};

// What a key_source returns when it has typed keys on the keyboard itself
// (scan codes through the controller), so the machine idles until they arrive.
const int key_source_typed = -2;

// One character that a UART sent or received, for a host that watches the line.
struct LineEvent {
    uint16_t uart;     // the UART's base
    bool from_pc;      // sent by the UART; else received by it
    uint8_t byte;      // as sent, or as the UART received it
    uint32_t bit_rate; // the UART's own rate at that moment
    uint64_t time_ns;  // when the character's last bit was on the line
};

struct UartStart {
    uint8_t lcr = 0;
    uint8_t ier = 0;
    uint8_t mcr = 0;
    uint16_t divisor = 12;
};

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
    std::string host_directory; // files not in the table are read from here when set
    // Standard output kept whole for tests (stdout_raw, expect); a front end
    // with a listener turns it off, so a long run costs no memory for it.
    bool keep_stdout = true;
    // Real time instead of virtual time (owned by the caller), or none.
    RealClock* real_clock = nullptr;

    // CPU costs of the platform operations.
    uint32_t io_cost_ns = 1000;
    uint32_t call_cost_ns = 100; // vector access, interrupt flag, chaining
    uint32_t interrupt_cost_ns = 500;
    uint32_t idle_cost_ns = 1000; // a cpu_idle() that cannot jump
    uint32_t console_char_cost_ns = 100;
    uint32_t bios_tick_cost_ns = 2000; // the BIOS's INT 08 handler before it calls INT 1C
    // From the CPU's taking an interrupt to the 8259's acknowledge; 0: at once.
    uint32_t inta_delay_ns = 0;
    // The UARTs as a previous program left them (all of them alike); cleared by default.
    UartStart uart_start;
};

class Machine {
  public:
    explicit Machine(const MachineConfig& config = MachineConfig());
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Makes this the machine behind the platform operations.
    void bind();
    static Machine* bound() { return bound_; }

    const MachineConfig& config() const { return config_; }

    // --- time and events
    uint64_t now_ns() const { return now_; }
    // Runs callback at virtual time at_ns (or now, if that has passed).
    uint64_t schedule(uint64_t at_ns, std::function<void()> callback);
    // A callback that only looks on: it is not taken for something that could bring a key.
    uint64_t schedule_watch(uint64_t at_ns, std::function<void()> callback);
    void cancel(uint64_t id);
    // The foreground idles (cpu_idle) until the time has come / the condition holds.
    void run_for(uint64_t ns);
    bool run_until(const std::function<bool()>& done, uint64_t timeout_ns);

    // --- serial line; base addresses name the UARTs
    Uart* uart(uint16_t base);
    // False when no UART has that base: nothing is wired.
    bool attach_peer(uint16_t base, LinePeer* peer);
    // The peer's side: characters are queued and sent back to back.
    void peer_send(uint16_t base, uint8_t byte, uint32_t bit_rate);
    uint64_t peer_line_free_ns(uint16_t base) const;
    // A character from a real line that has already come in whole: it reaches the UART now,
    // or one frame after the one before it, whichever is later.
    void peer_arrived(uint16_t base, uint8_t byte, uint32_t bit_rate);

    // --- keyboard
    void scan_codes(uint64_t at_ns, const std::vector<uint8_t>& codes, uint64_t gap_ns = 2000000);
    // Each character as make and break codes (with shift where needed).
    void type_text(uint64_t at_ns, const std::string& text, uint64_t gap_ns = 30000000);
    void press_ctrl_break(uint64_t at_ns);
    void press_ctrl_c(uint64_t at_ns);
    // Runs callback once, when standard output first contains text.
    void expect(const std::string& text, std::function<void()> callback);
    uint8_t bios_keys_waiting() const { return keyboard_.keys_waiting(); }
    bool bios_break_flag() const { return keyboard_.break_flag(); }
    const Keyboard& keyboard() const { return keyboard_; }

    // --- interrupts
    Pic& pic() { return pic_; }
    Pic& slave_pic() { return slave_pic_; }
    bool has_second_pic() const { return config_.second_pic; }
    // A card's interrupt on the bus's IRQ line: IRQ 9 at the slave for line 2 on an AT.
    void raise_bus_irq(uint8_t line);
    // A UART's interrupt output or a pulse changed: the bus line is the OR of its drivers.
    void bus_line_changed(uint8_t line);
    // A UART's interrupt output has changed (Uart::update_output).
    void uart_output_changed(uint8_t uart_index, uint8_t line, bool high) {
        if (high)
            uart_outputs_ |= 1u << uart_index;
        else
            uart_outputs_ &= ~(1u << uart_index);
        bus_line_changed(line);
    }
    // Noise on a bus IRQ line: high from at_ns for width_ns, then low again.
    void pulse_bus_irq(uint8_t line, uint64_t at_ns, uint64_t width_ns);
    // The hard disk's IRQ 14, a witness that the slave still gets through; the
    // BIOS's handler counts it.
    void raise_disk_interrupt() { slave_pic_.raise(6); }
    uint32_t disk_interrupts() const { return disk_interrupts_; }
    void bios_slave_interrupt(uint8_t irq);
    InterruptVector vector(uint8_t number) const { return ivt_[number]; }
    bool interrupt_flag() const { return interrupt_flag_; }
    uint32_t bios_ticks() const { return bios_ticks_; }
    uint64_t interrupts_taken(uint8_t irq) const { return taken_[irq & 7]; }
    // 1 when no interrupt routine was ever entered while another one ran.
    uint32_t deepest_interrupt() const { return deepest_interrupt_; }
    // Spurious IRQ 7s, and what their routines did that they should not have: EOIs sent
    // and accesses to ports other than the 8259s'.
    uint32_t spurious_interrupts() const { return spurious_; }
    uint32_t spurious_eois() const { return spurious_eois_; }
    uint32_t spurious_device_accesses() const { return spurious_device_accesses_; }

    // --- screen and DOS
    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    Dos& dos() { return dos_; }
    const Dos& dos() const { return dos_; }

    // --- diagnostics
    bool stuck() const { return stuck_; }
    const std::vector<std::string>& faults() const { return faults_; }
    void fault(const std::string& what);
    const std::vector<TraceEntry>& trace() const { return trace_; }
    // Trace entries go to the sink as they happen instead of being kept.
    void set_trace_sink(std::function<void(const TraceEntry&)> sink) {
        trace_sink_ = std::move(sink);
    }
    void set_line_observer(std::function<void(const LineEvent&)> observer) {
        line_observer_ = std::move(observer);
    }
    bool observing_line() const { return static_cast<bool>(line_observer_); }
    void observe_line(const LineEvent& event) {
        if (line_observer_) line_observer_(event);
    }
    void clear_trace() { trace_.clear(); }
    void set_tracing(bool on) {
        tracing_ = on;
        note_care();
    }
    bool tracing() const { return tracing_; }

    // --- the platform operations (hardware.h), for platform.cpp
    // Most accesses are a UART's or the EOI, with no event due, no window open and nothing
    // watched: those go straight to the register; the others take every step.
    uint8_t op_io_read(uint16_t port) {
        const uint64_t at = now_ + config_.io_cost_ns;
        Uart* u = uart_at_port(port);
        if (!u || !plain_access(at)) return io_read_in_full(port);
        now_ = at;
        return u->read(static_cast<uint8_t>(port - u->base()));
    }
    void op_io_write(uint16_t port, uint8_t value) {
        const uint64_t at = now_ + config_.io_cost_ns;
        Uart* u = uart_at_port(port);
        const bool eoi = port == 0x20 && value == 0x20;
        if (!(u || eoi) || !plain_access(at)) {
            io_write_in_full(port, value);
            return;
        }
        now_ = at;
        if (u)
            u->write(static_cast<uint8_t>(port - u->base()), value);
        else
            pic_.end_of_interrupt();
        window();
    }
    InterruptVector op_vector_get(uint8_t number);
    void op_vector_set(uint8_t number, InterruptVector handler);
    bool op_interrupts_off();
    void op_interrupts_on();
    void op_interrupts_restore(bool were_on);
    void op_chain_interrupt(InterruptVector handler);
    void op_cpu_idle();
    // cpu_idle() as the program calls it: see machine.cpp.
    void op_program_idle();
    void note_program_operation() { program_operations_++; }

    // --- for the devices and the BIOS/DOS routines of the vpc
    void advance(uint64_t ns) {
        now_ += ns;
        if (now_ >= next_time_) run_due_events();
    }
    void note_event(uint64_t at) {
        if (at < next_time_) next_time_ = at;
    }
    // A transmitter's character ends at `at`, or its held byte is asked about again then.
    void note_transmit_end(uint8_t uart_index, uint64_t at) {
        busy_sources_ |= 1ull << (2 * uart_index);
        note_event(at);
    }
    void post(uint64_t at, EventKind kind, uint8_t unit, uint32_t arg, uint64_t arg2 = 0) {
        if (at < now_) at = now_;
        events_.push(at, kind, unit, arg, arg2);
        note_event(at);
    }
    void invoke(InterruptVector handler); // as an interrupt: IF cleared, then restored
    void record(const TraceEntry& entry) {
        if (!tracing_) return;
        if (trace_sink_)
            trace_sink_(entry);
        else
            trace_.push_back(entry);
    }
    void bios_timer_interrupt();
    void bios_keyboard_interrupt();
    void bios_break_interrupt();
    void bios_unexpected_interrupt(uint8_t irq);
    void set_stuck(const std::string& why);
    // Whether anything scheduled could still bring a key (keyboard input or a callback).
    bool key_can_arrive() const;
    uint64_t idle_calls() const { return idle_calls_; }
    void deliver_to_peer(uint8_t uart_index, const LineChar& c);
    // These two only for a UART whose peer watches starts (attach_peer tells it).
    void start_to_peer(uint8_t uart_index, const LineChar& c);
    uint64_t peer_hold_until(uint8_t uart_index) const;
    uint8_t internal_io_read(uint16_t port);
    void internal_io_write(uint16_t port, uint8_t value);

  private:
    // An interrupt window: most find nothing requested, so that test stays inline.
    void window() {
        if (interrupt_flag_ && pic_.any_request()) take_window();
    }
    void take_window();
    void hold_or_take();
    uint8_t draw_hold();
    bool interrupt_due() const {
        return interrupt_flag_ && pic_.any_request() && pic_.deliverable() >= 0;
    }
    // At a port access: whether the CPU has seen a request that it takes right after it.
    bool taken_after_access() const {
        return config_.inta_delay_ns != 0 && holding_ && hold_left_ == 0 && interrupt_due();
    }
    // Out of line, so that the short way needs no frame.
    __attribute__((noinline)) uint8_t io_read_in_full(uint16_t port);
    __attribute__((noinline)) void io_write_in_full(uint16_t port, uint8_t value);
    bool plain_access(uint64_t at) const {
        return at < next_time_ && !(interrupt_flag_ && pic_.any_request()) && !careful_;
    }
    // Whatever makes every access take all its steps: tracing, a spurious IRQ 7's routine
    // (its accesses are counted), a late acknowledge.
    void note_care() { careful_ = tracing_ || in_spurious_ || config_.inta_delay_ns != 0; }
    void take_interrupt();
    __attribute__((noinline, cold)) void trace_port(TraceKind kind, uint16_t port, uint8_t value);
    __attribute__((noinline, cold)) void trace_interrupt(TraceKind kind, uint8_t source,
                                                         InterruptVector handler);
    static const uint64_t host_poll_every = 15; // idle turns between host polls, less one
    // Every turn counts, and every few let the host bring outside events in.
    void count_turn() {
        idle_calls_++;
        if (config_.host_poll && (idle_calls_ & host_poll_every) == 0) config_.host_poll();
    }
    // The window that ends a turn: the one where a quiet loop's held turns may be drawn.
    void turn_window() {
        if (interrupt_flag_ && pic_.any_request()) take_turn_window();
    }
    void take_turn_window();
    void begin_hold();
    void held_turn();
    void take_quiet_held_turns();
    void idle_turn();
    void idle_in_real_time();
    void deliver(uint8_t irq);
    __attribute__((noinline)) void deliver_spurious();
    void note_spurious_access(uint16_t port) {
        if (in_spurious_ && (port & ~0x81u) != 0x20) spurious_device_accesses_++;
    }
    void run_due_events();
    void line_arrival(uint8_t uart_index);
    void dispatch(const Event& event);
    Uart* uart_at_port(uint16_t port) { return port_uart_[port]; }
    uint64_t tick_time(uint64_t n) const;

    static Machine* bound_;

    MachineConfig config_;
    uint64_t now_ = 0;
    uint64_t next_time_ = UINT64_MAX; // the earliest of all event sources
    uint64_t pit_next_ = 0;
    // Transmitters (bit 2i) and lines (bit 2i+1) that may have a time of their own; the others
    // are not looked at. A bit is cleared when its source is found without one.
    uint64_t busy_sources_ = 0;
    EventQueue events_;
    uint64_t rng_;

    InterruptVector ivt_[256];
    bool interrupt_flag_ = true;
    bool holding_ = false;
    uint8_t hold_left_ = 0;
    uint64_t taken_[8] = {};
    uint32_t interrupt_depth_ = 0;
    uint32_t deepest_interrupt_ = 0;
    bool in_spurious_ = false;
    bool careful_ = false;    // see note_care()
    bool quiet_loop_ = false; // a loop that only idles takes its turn: op_program_idle()
    uint32_t spurious_ = 0;
    uint32_t spurious_eois_ = 0;
    uint32_t spurious_device_accesses_ = 0;
    uint8_t pulses_ = 0;               // bus lines held high by a pulse
    uint32_t uart_outputs_ = 0;        // bit i: UART i's interrupt output is high
    uint32_t uarts_on_line_[256] = {}; // by bus line: the UARTs wired to it
    uint64_t idle_calls_ = 0;
    uint64_t program_operations_ = 0; // platform operations other than cpu_idle
    uint64_t operations_at_idle_ = 0; // program_operations_ when a program's turn last ended
    uint64_t invocations_ = 0;        // routines run through the vector table

    Pic pic_;
    Pic slave_pic_;
    uint32_t disk_interrupts_ = 0;
    uint64_t ticks_scheduled_ = 0;
    uint32_t bios_ticks_ = 0;
    std::vector<Uart> uarts_;
    // By port: the UART there, or none. (uarts_ never grows after it is built.)
    std::vector<Uart*> port_uart_;
    std::vector<Line> lines_;
    Keyboard keyboard_;
    Screen screen_;
    Dos dos_;

    std::map<uint64_t, std::function<void()>> callbacks_;
    std::set<uint64_t> watches_;
    uint64_t next_callback_ = 1;

    struct Expectation {
        std::string text;
        std::function<void()> callback;
        size_t searched;
        bool done;
    };
    std::vector<Expectation> expectations_;
    void check_expectations();
    friend class Dos;

    bool tracing_ = false;
    std::vector<TraceEntry> trace_;
    std::function<void(const TraceEntry&)> trace_sink_;
    std::function<void(const LineEvent&)> line_observer_;
    bool stuck_ = false;
    std::vector<std::string> faults_;
};

} // namespace vpc
