#include "vpc/uart.h"

#include "vpc/machine.h"

namespace vpc {

// The 8250's registers and values, named here apart from the driver's own names, so that a
// wrong value on one side shows against the other.
namespace {
// register offsets (with DLAB set, 0 and 1 are the divisor latch)
const uint8_t reg_rbr_thr = 0, reg_ier = 1, reg_iir_fcr = 2, reg_lcr = 3, reg_mcr = 4;
const uint8_t reg_lsr = 5, reg_msr = 6; // 7: the scratch register
const uint8_t dlab = 0x80;
const uint8_t ier_received = 0x01;
const uint8_t ier_thre = 0x02;
const uint8_t ier_line_status = 0x04;
const uint8_t ier_modem_status = 0x08;
const uint8_t ier_writable = 0x0F; // the top four bits read as 0
// IIR: bit 0 set means nothing pending; bits 1-2 name the cause
const uint8_t iir_none = 0x01;
const uint8_t iir_line_status = 0x06;
const uint8_t iir_received = 0x04;
const uint8_t iir_thre = 0x02;
const uint8_t mcr_out2 = 0x08;     // gates the interrupt output onto the bus
const uint8_t mcr_writable = 0x1F; // DTR, RTS, OUT1, OUT2, loop; the top three read as 0
const uint8_t lsr_dr = 0x01, lsr_oe = 0x02, lsr_fe = 0x08, lsr_thre = 0x20, lsr_temt = 0x40;
const uint8_t msr_cts_dsr_dcd = 0xB0; // the peer is there, nothing ever changes
} // namespace

Uart::Uart(Machine& machine, uint8_t index, uint16_t base, uint8_t irq, const UartStart& start)
    : machine_(machine), index_(index), base_(base), irq_(irq), ier_(start.ier & 0x0F),
      lcr_(start.lcr), mcr_(start.mcr & 0x1F) {
    set_divisor(start.divisor);
}

void Uart::set_divisor(uint16_t divisor) {
    divisor_ = divisor;
    bit_rate_ = 115200u / this->divisor();
    frame_time_ns_ = frame_ns(bit_rate_);
}

uint8_t Uart::lsr() const {
    uint8_t value = 0;
    if (causes_ & cause_received) value |= lsr_dr;
    if (overrun_) value |= lsr_oe;
    if (framing_) value |= lsr_fe;
    if (!thr_full_) value |= lsr_thre;
    if (!thr_full_ && !shifting_) value |= lsr_temt;
    return value;
}

// Highest pending enabled cause: line status > received data > THR empty > modem status
// (the modem lines never change, so no delta is ever pending).
uint8_t Uart::identification() const {
    static_assert(cause_received == ier_received && cause_thre == ier_thre &&
                      cause_line_status == ier_line_status && ier_modem_status == 0x08,
                  "a cause is the IER bit that enables it");
    static const uint8_t highest[8] = {iir_none,        iir_received,    iir_thre,
                                       iir_received,    iir_line_status, iir_line_status,
                                       iir_line_status, iir_line_status};
    return highest[pending()];
}

// The 8259 is edge triggered: a rising output requests, and one that falls before the
// acknowledge withdraws the request.
// (Most calls change nothing: that test is inline, the change is not.)
inline void Uart::update_output() {
    const bool level = (mcr_ & mcr_out2) && pending() != 0;
    if (level != output_) output_changed(level);
}

void Uart::output_changed(bool level) {
    output_ = level;
    machine_.uart_output_changed(index_, irq_, level);
}

void Uart::start_shift(uint8_t byte) {
    shifting_ = true;
    uint64_t now = machine_.now_ns();
    uint64_t end = now + frame_time_ns_;
    shifting_char_ = LineChar{byte, bit_rate_, now, end};
    tx_done_at_ = end;
    machine_.note_transmit_end(index_, end);
    if (peer_watches_) machine_.start_to_peer(index_, shifting_char_);
}

// The line holds the transmitter: the byte stays in the holding register, and the line is
// asked again at the time it named.
inline bool Uart::start_unless_held(uint8_t byte) {
    const uint64_t until = peer_watches_ ? machine_.peer_hold_until(index_) : 0;
    if (until == 0) {
        start_shift(byte);
        return true;
    }
    hold(byte, until);
    return false;
}

uint8_t Uart::read(uint8_t offset) {
    switch (offset) {
    case reg_rbr_thr:
        if (lcr_ & dlab) return static_cast<uint8_t>(divisor_);
        if (causes_ & cause_received) bytes_taken_++;
        set_cause(cause_received, false);
        update_output();
        return rbr_;
    case reg_ier:
        if (lcr_ & dlab) return static_cast<uint8_t>(divisor_ >> 8);
        return ier_;
    case reg_iir_fcr: {
        uint8_t id = identification();
        if (id == iir_thre) { // reading the IIR that names THRE empty clears that cause
            set_cause(cause_thre, false);
            update_output();
        }
        return id;
    }
    case reg_lcr:
        return lcr_;
    case reg_mcr:
        return mcr_;
    case reg_lsr: {
        uint8_t value = lsr();
        overrun_ = false;
        framing_ = false;
        set_cause(cause_line_status, false);
        update_output();
        return value;
    }
    case reg_msr:
        return msr_cts_dsr_dcd;
    default:
        return scratch_;
    }
}

void Uart::write(uint8_t offset, uint8_t value) {
    switch (offset) {
    case reg_rbr_thr:
        if (lcr_ & dlab) {
            set_divisor(static_cast<uint16_t>((divisor_ & 0xFF00) | value));
            return;
        }
        set_cause(cause_thre, false); // writing the THR clears its interrupt cause
        if (shifting_ || held_) {
            thr_ = value; // a second write while full replaces the waiting byte
            thr_full_ = true;
        } else if (start_unless_held(value)) {
            set_cause(cause_thre, true); // straight through to the shift register
        }
        update_output();
        return;
    case reg_ier: {
        if (lcr_ & dlab) {
            set_divisor(static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8)));
            return;
        }
        uint8_t before = ier_;
        ier_ = value & ier_writable;
        // Turning the THRE interrupt on while the holding register is empty raises it at once.
        if (!(before & ier_thre) && (ier_ & ier_thre) && !thr_full_) set_cause(cause_thre, true);
        update_output();
        return;
    }
    case reg_iir_fcr:
        return; // FCR: FIFOs stay off
    case reg_lcr:
        lcr_ = value;
        return;
    case reg_mcr:
        mcr_ = value & mcr_writable;
        update_output();
        return;
    case reg_lsr:
    case reg_msr:
        return; // read-only
    default:
        scratch_ = value;
        return;
    }
}

void Uart::hold(uint8_t byte, uint64_t until) {
    thr_ = byte;
    thr_full_ = true;
    held_ = true;
    tx_done_at_ = until;
    machine_.note_transmit_end(index_, until);
}

void Uart::transmit_done() {
    if (held_) { // the time the line named has come: nothing was on it
        held_ = false;
        tx_done_at_ = UINT64_MAX;
        thr_full_ = false;
        if (start_unless_held(thr_)) {
            set_cause(cause_thre, true);
            update_output();
        }
        return;
    }
    LineChar sent = shifting_char_;
    shifting_ = false;
    tx_done_at_ = UINT64_MAX;
    bytes_sent_++;
    if (thr_full_) {
        thr_full_ = false;
        if (start_unless_held(thr_)) {
            set_cause(cause_thre, true);
            update_output();
        }
    }
    if (machine_.tracing() || machine_.observing_line()) report_sent(sent);
    machine_.deliver_to_peer(index_, sent);
}

// Out of line: the entries' frames would otherwise cost every character their set-up.
void Uart::report_sent(const LineChar& sent) {
    if (machine_.tracing())
        machine_.record(TraceEntry{TraceKind::line_to_peer, machine_.now_ns(), base_, sent.byte, 0,
                                   sent.bit_rate, sent.start_ns, sent.end_ns, nullptr, nullptr});
    machine_.observe_line(LineEvent{base_, true, sent.byte, sent.bit_rate, sent.end_ns});
}

void Uart::receive(uint8_t byte, bool framing_error) {
    bytes_received_++;
    if (causes_ & cause_received) {
        overrun_ = true;
        set_cause(cause_line_status, true);
        overruns_++;
        if (machine_.tracing())
            machine_.record(TraceEntry{TraceKind::overrun, machine_.now_ns(), base_, rbr_, 0, 0, 0,
                                       0, nullptr, nullptr});
    }
    if (framing_error) {
        framing_ = true;
        set_cause(cause_line_status, true);
        framing_errors_++;
    }
    rbr_ = byte;
    set_cause(cause_received, true);
    machine_.observe_line(LineEvent{base_, false, byte, bit_rate_, machine_.now_ns()});
    update_output();
}

} // namespace vpc
