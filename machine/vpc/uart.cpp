#include "vpc/uart.h"

#include "vpc/machine.h"

namespace vpc {

namespace {
const uint8_t dlab = 0x80;
const uint8_t ier_received = 0x01;
const uint8_t ier_thre = 0x02;
const uint8_t ier_line_status = 0x04;
const uint8_t ier_modem_status = 0x08;
const uint8_t mcr_out2 = 0x08;
const uint8_t lsr_dr = 0x01, lsr_oe = 0x02, lsr_fe = 0x08, lsr_thre = 0x20, lsr_temt = 0x40;
const uint8_t msr_cts_dsr_dcd = 0xB0; // the peer is there, nothing ever changes
} // namespace

Uart::Uart(Machine& machine, uint8_t index, uint16_t base, uint8_t irq)
    : machine_(machine), index_(index), base_(base), irq_(irq) {}

uint8_t Uart::lsr() const {
    uint8_t value = 0;
    if (data_ready_) value |= lsr_dr;
    if (overrun_) value |= lsr_oe;
    if (framing_) value |= lsr_fe;
    if (!thr_full_) value |= lsr_thre;
    if (!thr_full_ && !shifting_) value |= lsr_temt;
    return value;
}

// Highest pending enabled cause: line status > received data > THR empty > modem status.
uint8_t Uart::identification() const {
    if ((ier_ & ier_line_status) && (overrun_ || framing_)) return 0x06;
    if ((ier_ & ier_received) && data_ready_) return 0x04;
    if ((ier_ & ier_thre) && thre_pending_) return 0x02;
    (void)ier_modem_status; // the modem lines never change, so no delta is ever pending
    return 0x01;
}

void Uart::update_output() {
    bool level = (mcr_ & mcr_out2) && identification() != 0x01;
    if (level && !output_) machine_.pic().raise(irq_);
    output_ = level;
}

uint8_t Uart::read(uint8_t offset) {
    switch (offset) {
    case 0:
        if (lcr_ & dlab) return static_cast<uint8_t>(divisor_);
        data_ready_ = false;
        update_output();
        return rbr_;
    case 1:
        if (lcr_ & dlab) return static_cast<uint8_t>(divisor_ >> 8);
        return ier_;
    case 2: {
        uint8_t id = identification();
        if (id == 0x02) {
            thre_pending_ = false;
            update_output();
        }
        return id;
    }
    case 3:
        return lcr_;
    case 4:
        return mcr_;
    case 5: {
        uint8_t value = lsr();
        overrun_ = false;
        framing_ = false;
        update_output();
        return value;
    }
    case 6:
        return msr_cts_dsr_dcd;
    default:
        return scratch_;
    }
}

void Uart::write(uint8_t offset, uint8_t value) {
    switch (offset) {
    case 0:
        if (lcr_ & dlab) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
            return;
        }
        thre_pending_ = false;
        if (shifting_) {
            thr_ = value; // a second write while full replaces the waiting byte
            thr_full_ = true;
        } else {
            start_shift(value);
            thre_pending_ = true; // straight through to the shift register
        }
        update_output();
        return;
    case 1: {
        if (lcr_ & dlab) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
            return;
        }
        uint8_t before = ier_;
        ier_ = value & 0x0F;
        if (!(before & ier_thre) && (ier_ & ier_thre) && !thr_full_) thre_pending_ = true;
        update_output();
        return;
    }
    case 2:
        return; // FCR: FIFOs stay off
    case 3:
        lcr_ = value;
        return;
    case 4:
        mcr_ = value & 0x1F;
        update_output();
        return;
    case 5:
    case 6:
        return;
    default:
        scratch_ = value;
        return;
    }
}

void Uart::start_shift(uint8_t byte) {
    shifting_ = true;
    uint64_t now = machine_.now_ns();
    uint32_t rate = bit_rate();
    uint64_t end = now + frame_ns(rate);
    shifting_char_ = LineChar{byte, rate, now, end};
    tx_done_at_ = end;
    machine_.note_event(end);
}

void Uart::transmit_done() {
    LineChar sent = shifting_char_;
    shifting_ = false;
    tx_done_at_ = UINT64_MAX;
    bytes_sent_++;
    if (thr_full_) {
        thr_full_ = false;
        start_shift(thr_);
        thre_pending_ = true;
        update_output();
    }
    if (machine_.tracing())
        machine_.record(TraceEntry{TraceKind::line_to_peer, machine_.now_ns(), base_, sent.byte, 0,
                                   sent.bit_rate, sent.start_ns, sent.end_ns, nullptr, nullptr});
    machine_.deliver_to_peer(index_, sent);
}

void Uart::receive(uint8_t byte, bool framing_error) {
    bytes_received_++;
    if (data_ready_) {
        overrun_ = true;
        overruns_++;
        if (machine_.tracing())
            machine_.record(TraceEntry{TraceKind::overrun, machine_.now_ns(), base_, rbr_, 0, 0, 0,
                                       0, nullptr, nullptr});
    }
    if (framing_error) {
        framing_ = true;
        framing_errors_++;
    }
    rbr_ = byte;
    data_ready_ = true;
    update_output();
}

} // namespace vpc
