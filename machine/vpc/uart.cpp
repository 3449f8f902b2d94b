#include "vpc/uart.h"

#include "vpc/board.h"
#include "vpc/diagnostics.h"
#include "vpc/machine_config.h"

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

Uart::Uart(Clock& clock, Board& board, Diagnostics& diagnostics, Line& line, uint8_t index,
           uint16_t base, uint8_t irq, const UartStart& start)
    : clock_(clock), board_(board), diagnostics_(diagnostics), line_(line), index_(index),
      base_(base), irq_(irq), ier_(start.ier & 0x0F), lcr_(start.lcr), mcr_(start.mcr & 0x1F) {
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
void Uart::update_output() {
    const bool level = (mcr_ & mcr_out2) && pending() != 0;
    if (level != output_) output_changed(level);
}

void Uart::output_changed(bool level) {
    output_ = level;
    board_.uart_output_changed(index_, irq_, level);
}

void Uart::start_shift(uint8_t byte) {
    shifting_ = true;
    uint64_t now = clock_.now_ns();
    uint64_t end = now + frame_time_ns_;
    shifting_char_ = LineChar{byte, bit_rate_, now, end};
    tx_done_at_ = end;
    clock_.source_busy(source_, end);
    line_.started(shifting_char_);
}

// A busy line keeps the byte in the holding register, THRE clear, until it is free.
bool Uart::start_if_line_free(uint8_t byte) {
    if (line_.may_start()) {
        start_shift(byte);
        return true;
    }
    thr_ = byte;
    thr_full_ = true;
    return false;
}

// The holding register's byte goes on to the shift register, which empties the holding
// register (THRE interrupt), unless the line keeps it there.
void Uart::move_to_shifter() {
    thr_full_ = false;
    if (start_if_line_free(thr_)) {
        set_cause(cause_thre, true);
        update_output();
    }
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
        if (shifting_ || thr_full_) {
            thr_ = value; // a second write while full replaces the waiting byte
            thr_full_ = true;
        } else if (start_if_line_free(value)) {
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

void Uart::transmit_done() {
    LineChar sent = shifting_char_;
    shifting_ = false;
    tx_done_at_ = UINT64_MAX;
    bytes_sent_++;
    if (thr_full_) move_to_shifter();
    line_.sent(sent);
    if (!shifting_ && !thr_full_) line_.emptied(sent);
}

void Uart::line_free() {
    if (thr_full_ && !shifting_) move_to_shifter();
}

void Uart::receive(uint8_t byte, bool framing_error) {
    bytes_received_++;
    if (causes_ & cause_received) {
        overrun_ = true;
        set_cause(cause_line_status, true);
        overruns_++;
        if (diagnostics_.tracing())
            diagnostics_.record(TraceEntry{TraceKind::overrun, clock_.now_ns(), base_, rbr_, 0, 0,
                                           0, 0, nullptr, nullptr});
    }
    if (framing_error) {
        framing_ = true;
        set_cause(cause_line_status, true);
        framing_errors_++;
    }
    rbr_ = byte;
    set_cause(cause_received, true);
    diagnostics_.observe_line(LineEvent{base_, false, byte, bit_rate_, clock_.now_ns()});
    update_output();
}

} // namespace vpc
