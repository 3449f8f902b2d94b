// Taking a payload: records parsed as they come, an input buffer drained by flash writes
// with XON/XOFF, the error statuses, and the CRC verdict.
#include "modem/crc16.h"
#include "modem/expected_images.h"
#include "modem/modem_time.h"
#include "modem/sim_modem.h"

#include <algorithm>

namespace modem {
namespace {

constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;
constexpr uint8_t status_good = 20;
constexpr uint8_t status_bad_checksum = 24;
constexpr uint8_t status_bad_crc = 25;
constexpr uint8_t status_gap_timeout = 26;

bool strikes_in_payload(FaultKind kind) {
    return kind == FaultKind::payload_status || kind == FaultKind::xoff_stuck ||
           kind == FaultKind::xoff_hold || kind == FaultKind::early_status;
}

} // namespace

void SimModem::begin_payload(uint64_t now) {
    payload_ = phase_ == 1 ? &record_.loader : &record_.code;
    payload_->raw.reserve(phase_ == 1 ? 16 * 1024 : 512 * 1024);
    parser_.reset();
    writer_ = FlashWriter(uint64_t{options_.write_us} * 1000, options_.page_bytes,
                          ms(options_.page_ms), !options_.flow);
    segment_base_ = 0;
    xoff_ = Xoff::clear;
    watch_fill();
    last_rx_ns_ = last_xon_ns_ = link_.now_ns();
    state_ = State::payload;
    payload_faults_.clear();
    next_payload_fault_ = 0;
    for (const ModemFault& f : faults_)
        if (strikes_in_payload(f.kind) && f.phase == phase_) payload_faults_.push_back(&f);
    std::stable_sort(payload_faults_.begin(), payload_faults_.end(),
                     [](const ModemFault* a, const ModemFault* b) { return a->at < b->at; });
    next_payload_fault_at_ = payload_faults_.empty() ? ~uint32_t{0} : payload_faults_[0]->at;
    note(Milestone::payload_started, now);
}

// Nearly every payload character is a byte within a record that leaves nothing to look at:
// it goes into the buffer, the stream, the CRC and the record, and that is all. The rest (a
// fill to look at, a record's last byte, a fault or a gap timer to arm, the stream's storage to
// grow) take the full way, which finds the writes already brought up to the character.
void SimModem::payload_char(uint8_t byte, uint64_t end_ns) {
    writer_.advance(end_ns);
    PayloadRecord& p = *payload_;
    if (writer_.fill() >= quiet_fill_ || parser_.at_checksum() ||
        p.chars_received + 1 >= next_payload_fault_at_ || slots_[slot_gap] == never ||
        p.raw.size() == p.raw.capacity()) {
        payload_char_in_full(byte, end_ns);
        return;
    }
    p.raw.push_back(byte); // first, where it knows from the test above that there is room
    ++p.chars_received;
    last_rx_ns_ = end_ns;
    writer_.push(end_ns);
    if (writer_.fill() > p.max_fill) p.max_fill = writer_.fill();
    p.crc = crc16_update(p.crc, byte);
    parser_.take(byte);
}

void SimModem::payload_char_in_full(uint8_t byte, uint64_t end_ns) {
    PayloadRecord& p = *payload_;
    const uint32_t n = ++p.chars_received;
    last_rx_ns_ = end_ns;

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

    if (n >= next_payload_fault_at_) {
        strike_payload_faults(n, end_ns);
        if (state_ != State::payload) return;
    }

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
        place_data(p.image, r);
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

// The offset wraps within the segment: the data goes in one run, or two where it wraps.
void SimModem::place_data(FlashImage& image, const RawRecord& r) const {
    const uint32_t to_wrap = 0x10000 - r.address;
    const uint32_t before_wrap = r.count < to_wrap ? r.count : to_wrap;
    image.place(segment_base_ + r.address, r.data, before_wrap);
    if (before_wrap < r.count)
        image.place(segment_base_, r.data + before_wrap, r.count - before_wrap);
}

// The faults due by the n-th payload character, in order, until one ends the payload.
void SimModem::strike_payload_faults(uint32_t n, uint64_t end_ns) {
    while (state_ == State::payload && next_payload_fault_ < payload_faults_.size() &&
           payload_faults_[next_payload_fault_]->at <= n)
        payload_fault(*payload_faults_[next_payload_fault_++], end_ns);
    next_payload_fault_at_ = next_payload_fault_ < payload_faults_.size()
                                 ? payload_faults_[next_payload_fault_]->at
                                 : ~uint32_t{0};
}

void SimModem::payload_fault(const ModemFault& fault, uint64_t end_ns) {
    switch (fault.kind) {
    case FaultKind::payload_status:
        abort_payload(static_cast<uint8_t>(fault.value), end_ns + half_char_ns());
        return;
    case FaultKind::early_status: {
        const uint32_t characters = static_cast<uint32_t>(
            (phase_ == 1 ? expected_loader_size : expected_code_size) - fault.at);
        const uint64_t last_end = end_ns + characters * 10 * bit_ns();
        const uint64_t lead = uint64_t{fault.bits} * bit_ns();
        abort_payload(static_cast<uint8_t>(fault.value), last_end > lead ? last_end - lead : 0);
        return;
    }
    case FaultKind::xoff_stuck:
        request_xoff(XoffReason::fault_forever, end_ns + half_char_ns());
        return;
    case FaultKind::xoff_hold:
        xoff_hold_ms_ = fault.value;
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
    if (fault_now(FaultKind::no_verdict)) return;
    if (const ModemFault* timed = fault_now(FaultKind::late_status)) {
        arm_action(Action::verdict, end_ns + timed->bits * bit_ns());
        return;
    }
    const uint64_t written = writer_.time_fill_reaches(0, end_ns);
    const ModemFault* late = fault_now(FaultKind::late_verdict);
    const uint32_t delay = late ? late->value : options_.verdict_ms;
    arm_action(Action::verdict, written + ms(delay));
}

uint8_t SimModem::verdict_byte() const {
    if (const ModemFault* other = fault_now(FaultKind::verdict))
        return static_cast<uint8_t>(other->value);
    if (const ModemFault* timed = fault_now(FaultKind::late_status))
        return static_cast<uint8_t>(timed->value);
    const bool has_expected = phase_ == 1 ? options_.has_loader_crc : options_.has_code_crc;
    const uint16_t expected = phase_ == 1 ? options_.loader_crc : options_.code_crc;
    return !has_expected || payload_->crc == expected ? status_good : status_bad_crc;
}

void SimModem::watch_fill() {
    quiet_fill_ = options_.buffer;
    if (!options_.flow) return;
    if (xoff_ == Xoff::clear) // XOFF at high_water, which is at most the buffer's size
        quiet_fill_ = options_.high_water - 1;
    else if (xoff_ == Xoff::held && xoff_reason_ == XoffReason::flow) // XON looked at each time
        quiet_fill_ = 0;
}

void SimModem::request_xoff(XoffReason reason, uint64_t at_ns) {
    xoff_reason_ = reason;
    if (xoff_ == Xoff::clear) {
        xoff_ = Xoff::pending;
        arm(slot_xoff, at_ns);
    } else if (xoff_ == Xoff::held) { // already stopped by the buffer: the fault takes over
        slots_[slot_xon] = never;
        if (reason == XoffReason::fault_timed) arm(slot_xon, at_ns + ms(xoff_hold_ms_));
    }
    watch_fill();
}

void SimModem::fire_xoff(uint64_t now) {
    if (xoff_ != Xoff::pending) return;
    send(xoff, run_rate_);
    ++record_.xoff_sent;
    xoff_ = Xoff::held;
    watch_fill();
    if (xoff_reason_ == XoffReason::flow) {
        writer_.advance(now);
        arm(slot_xon, writer_.time_fill_reaches(options_.low_water, now));
    } else if (xoff_reason_ == XoffReason::fault_timed) {
        arm(slot_xon, now + ms(xoff_hold_ms_));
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
    watch_fill();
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
