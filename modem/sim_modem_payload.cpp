// Taking a payload: records parsed as they come, an input buffer drained by flash writes
// with XON/XOFF, the error statuses, and the CRC verdict.
#include "modem/crc16.h"
#include "modem/modem_time.h"
#include "modem/sim_modem.h"

namespace modem {
namespace {

constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;
constexpr uint8_t status_good = 20;
constexpr uint8_t status_bad_checksum = 24;
constexpr uint8_t status_bad_crc = 25;
constexpr uint8_t status_gap_timeout = 26;
constexpr uint8_t garble_mask = 0xA5;

} // namespace

void SimModem::begin_payload() {
    payload_ = phase_ == 1 ? &record_.loader : &record_.code;
    payload_->raw.reserve(phase_ == 1 ? 16 * 1024 : 512 * 1024);
    parser_.reset();
    writer_ = FlashWriter(uint64_t{options_.write_us} * 1000, options_.page_bytes,
                          ms(options_.page_ms), !options_.flow);
    segment_base_ = 0;
    xoff_ = Xoff::clear;
    last_rx_ns_ = last_xon_ns_ = link_.now_ns();
    state_ = State::payload;
}

void SimModem::payload_char(uint8_t byte, uint32_t bit_rate, uint64_t end_ns) {
    PayloadRecord& p = *payload_;
    const uint32_t n = ++p.chars_received;
    last_rx_ns_ = end_ns;
    if (bit_rate != run_rate_) {
        ++record_.chars_garbled;
        byte ^= garble_mask;
    }
    if (n == fault_at_ && fault_phase_ == phase_) {
        if (fault_kind_ == FaultKind::payload_drop) return;
        if (fault_kind_ == FaultKind::payload_garble) byte ^= garble_mask;
    }

    writer_.advance(end_ns);
    if (writer_.fill() >= options_.buffer) {
        ++p.overflowed;
        return;
    }
    writer_.push(end_ns);
    if (writer_.fill() > p.max_fill) p.max_fill = writer_.fill();

    p.raw.push_back(byte);
    p.crc = crc16_update(p.crc, byte);
    switch (parser_.feed(byte)) {
    case RecordParser::Result::more:
        break;
    case RecordParser::Result::record:
        take_record(end_ns);
        break;
    case RecordParser::Result::bad_checksum:
    case RecordParser::Result::bad_record:
        abort_payload(status_bad_checksum, end_ns + half_char_ns());
        return;
    }
    if (state_ != State::payload) return;

    if (n == fault_at_ && fault_phase_ == phase_) payload_fault_at(n, end_ns);
    if (state_ != State::payload) return;

    if (options_.flow) {
        if (xoff_ == Xoff::clear && writer_.fill() >= options_.high_water)
            request_xoff(XoffReason::flow, end_ns + half_char_ns());
        else if (xoff_ == Xoff::held && xoff_reason_ == XoffReason::flow)
            arm(slot_xon, writer_.time_fill_reaches(options_.low_water, end_ns));
    }
    if (parser_.mid_record() && slots_[slot_gap] == never)
        arm(slot_gap, end_ns + ms(options_.gap_ms));
}

void SimModem::take_record(uint64_t end_ns) {
    PayloadRecord& p = *payload_;
    const RawRecord& r = parser_.record();
    ++p.records;
    switch (static_cast<RecordType>(r.type)) {
    case RecordType::data:
        ++p.data_records;
        for (uint32_t i = 0; i < r.count; ++i)
            p.image.place(segment_base_ + ((r.address + i) & 0xFFFF), r.data[i]);
        return;
    case RecordType::segment:
        ++p.segment_records;
        segment_base_ = static_cast<uint32_t>(r.data[0] << 8 | r.data[1]) * 16;
        return;
    case RecordType::start_segment:
        ++p.start_records;
        p.start_segment = static_cast<uint16_t>(r.data[0] << 8 | r.data[1]);
        p.start_offset = static_cast<uint16_t>(r.data[2] << 8 | r.data[3]);
        return;
    case RecordType::end_of_file:
        p.complete = true;
        state_ = State::payload_done;
        slots_[slot_gap] = never;
        note(Milestone::payload_complete, end_ns);
        schedule_verdict(end_ns);
        return;
    }
}

void SimModem::payload_fault_at(uint32_t, uint64_t end_ns) {
    switch (fault_kind_) {
    case FaultKind::payload_status:
        abort_payload(static_cast<uint8_t>(fault_value_), end_ns + half_char_ns());
        return;
    case FaultKind::xoff_stuck:
        request_xoff(XoffReason::fault_forever, end_ns + half_char_ns());
        return;
    case FaultKind::xoff_hold:
        request_xoff(XoffReason::fault_timed, end_ns + half_char_ns());
        return;
    default:
        return;
    }
}

// Sent half a character after the byte that caused it, so it reaches the PC mid-character.
void SimModem::abort_payload(uint8_t status, uint64_t at_ns) {
    payload_->error_status = status;
    state_ = State::aborted;
    slots_[slot_gap] = slots_[slot_xoff] = slots_[slot_xon] = never;
    note(Milestone::payload_aborted, at_ns);
    status_byte_ = status;
    arm(slot_status, at_ns);
}

void SimModem::schedule_verdict(uint64_t end_ns) {
    if (fault_here(FaultKind::no_verdict)) return;
    const uint64_t written = writer_.time_fill_reaches(0, end_ns);
    const uint32_t delay = fault_here(FaultKind::late_verdict) ? fault_value_ : options_.verdict_ms;
    arm_action(Action::verdict, written + ms(delay));
}

uint8_t SimModem::verdict_byte() const {
    if (fault_here(FaultKind::verdict)) return static_cast<uint8_t>(fault_value_);
    const bool has_expected = phase_ == 1 ? options_.has_loader_crc : options_.has_code_crc;
    const uint16_t expected = phase_ == 1 ? options_.loader_crc : options_.code_crc;
    return !has_expected || payload_->crc == expected ? status_good : status_bad_crc;
}

void SimModem::request_xoff(XoffReason reason, uint64_t at_ns) {
    xoff_reason_ = reason;
    if (xoff_ == Xoff::clear) {
        xoff_ = Xoff::pending;
        arm(slot_xoff, at_ns);
        return;
    }
    if (xoff_ == Xoff::held) { // already stopped by the buffer: the fault takes over
        slots_[slot_xon] = never;
        if (reason == XoffReason::fault_timed) arm(slot_xon, at_ns + ms(fault_value_));
    }
}

void SimModem::fire_xoff(uint64_t now) {
    if (xoff_ != Xoff::pending) return;
    send(xoff, run_rate_);
    ++record_.xoff_sent;
    xoff_ = Xoff::held;
    if (xoff_reason_ == XoffReason::flow) {
        writer_.advance(now);
        arm(slot_xon, writer_.time_fill_reaches(options_.low_water, now));
    } else if (xoff_reason_ == XoffReason::fault_timed) {
        arm(slot_xon, now + ms(fault_value_));
    }
}

void SimModem::fire_xon(uint64_t now) {
    if (xoff_ != Xoff::held || xoff_reason_ == XoffReason::fault_forever) return;
    if (xoff_reason_ == XoffReason::flow) {
        writer_.advance(now);
        if (writer_.fill() > options_.low_water) {
            arm(slot_xon, writer_.time_fill_reaches(options_.low_water, now));
            return;
        }
    }
    send(xon, run_rate_);
    ++record_.xon_sent;
    xoff_ = Xoff::clear;
    xoff_reason_ = XoffReason::flow;
    last_xon_ns_ = now;
    if (state_ == State::payload && parser_.mid_record()) arm(slot_gap, now + ms(options_.gap_ms));
}

// The line has been quiet in the middle of a record. While the modem itself holds the line
// with XOFF the quiet is its own doing.
void SimModem::fire_gap(uint64_t now) {
    if (state_ != State::payload || xoff_ != Xoff::clear || !parser_.mid_record()) return;
    const uint64_t quiet_since = last_rx_ns_ > last_xon_ns_ ? last_rx_ns_ : last_xon_ns_;
    const uint64_t deadline = quiet_since + ms(options_.gap_ms);
    if (now < deadline) {
        arm(slot_gap, deadline);
        return;
    }
    abort_payload(status_gap_timeout, now);
}

} // namespace modem
