/*
 * Rebuilds the run from bare bytes with one state machine: pc_sent() and pc_received() share
 * stage_, and a byte's meaning follows from that stage and its direction. A full run goes through
 * wake, probe, identification, phase command, erase and payload, does so again for the second
 * image, then enters configuration. The last phase in story_ is the one being filled, so it must
 * be opened before its bytes are counted. Bytes must come in time order, with finish() after the
 * last.
 */
#include "host/protocol_log.h"

#include <cstdio>

#include "build_settings.h"
#include "protocol/handshake.h"

namespace host {

namespace {

const uint8_t probe_byte = 0x51;
const uint32_t probe_answer_rate = 9600;
const uint8_t refusal_byte = 0x00;
const uint8_t xon = 0x11, xoff = 0x13;
const uint8_t verdict_good = 20;

std::string hex(uint8_t byte) {
    char text[8];
    snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// A byte of the modem's reply as text that cannot drive a terminal.
void append_visible(std::string& out, uint8_t byte) {
    if (byte < 0x20 || byte == 0x7F) {
        out += '^';
        out += static_cast<char>(byte == 0x7F ? '?' : byte + '@');
    } else if (byte >= 0x80) {
        // substr(2) drops the "0x" that hex() puts in front: 0x9B becomes \x9B.
        out += "\\x" + hex(byte).substr(2);
    } else {
        out += static_cast<char>(byte);
    }
}

} // namespace

const char* phase_kind_name(PhaseKind kind) {
    switch (kind) {
    case PhaseKind::handshake:
        return "handshake";
    case PhaseKind::loader:
        return "loader";
    case PhaseKind::code:
        return "code";
    case PhaseKind::configuration:
        return "configuration";
    }
    return "?";
}

// Zero steps become one, since payload_byte() divides by steps_.
ProtocolLog::ProtocolLog(PayloadSizes sizes, Sink sink, uint32_t steps)
    : sizes_(sizes), sink_(std::move(sink)), steps_(steps ? steps : 1) {}

// A handshake precedes each image, so their count tells which one is meant: the loader until the
// second handshake starts, the code from then on.
uint32_t ProtocolLog::image_size() const {
    return handshakes_ <= 1 ? sizes_.loader_bytes : sizes_.code_bytes;
}

// Null until the first handshake. open_phase() may move the vector's storage, so a pointer taken
// before it must not be used after it.
PhaseStory* ProtocolLog::current() {
    return story_.phases.empty() ? nullptr : &story_.phases.back();
}

// Ends the phase before it at the same moment, unless that one has ended already. handshakes_ must
// be up to date by now: the number and the image size come from it.
void ProtocolLog::open_phase(uint64_t time_ns, PhaseKind kind) {
    close_phase(time_ns);
    PhaseStory phase;
    phase.kind = kind;
    phase.number = kind == PhaseKind::handshake ? handshakes_ : 1;
    phase.start_ns = time_ns;
    phase.end_ns = time_ns;
    if (kind == PhaseKind::loader || kind == PhaseKind::code) phase.image_bytes = image_size();
    story_.phases.push_back(phase);
}

// The first close counts. Later calls leave the end time alone, so the wait between the loader's
// verdict and the second handshake belongs to neither phase.
void ProtocolLog::close_phase(uint64_t time_ns) {
    PhaseStory* phase = current();
    if (!phase || phase->ended) return;
    phase->end_ns = time_ns;
    phase->ended = true;
}

// Keeps the earliest entries once the list is full. The drop is counted in the current phase, so
// one must be open.
void ProtocolLog::keep_text(std::vector<std::string>& list, const std::string& text) {
    if (list.size() < LineStory::text_kept)
        list.push_back(text);
    else
        current()->lines_dropped++;
}

void ProtocolLog::say(uint64_t time_ns, const std::string& text) {
    if (!sink_) return;
    char stamp[32];
    // 1,500,000,000 ns gives "[  1.500000] ".
    snprintf(stamp, sizeof stamp, "[%10.6f] ", static_cast<double>(time_ns) / 1e9);
    sink_(stamp + text);
}

void ProtocolLog::start_handshake(uint64_t time_ns) {
    handshakes_++;
    stage_ = Stage::wake;
    wake_bytes_ = 0;
    wake_reply_ = false;
    skipped_ = 0;
    ident_count_ = 0;
    // Left at 3, this would make the next phase command write past the end of command_.
    command_count_ = 0;
    erase_count_ = 0;
    open_phase(time_ns, PhaseKind::handshake);
    say(time_ns, "handshake " + std::to_string(handshakes_) + ": wake sequence");
}

void ProtocolLog::end_identification(uint64_t time_ns) {
    // Three ways lead here: the fourth byte, a PC byte that cuts the identification short, and
    // finish(). The bytes enter the story nowhere else.
    if (stage_ != Stage::identification) return;
    std::string text =
        ident_count_ == 4 ? "identification:"
                          : "identification, only " + std::to_string(ident_count_) + " of 4 bytes:";
    static const char* const names[4] = {"country", "platform", "reserved", "spare"};
    for (uint8_t i = 0; i < ident_count_; i++)
        text += std::string(i ? ", " : " ") + names[i] + " " + std::to_string(ident_[i]);
    say(time_ns, text);
    stage_ = Stage::phase_command;
    PhaseStory* phase = current();
    for (uint8_t i = 0; i < ident_count_; i++) phase->ident[i] = ident_[i];
    phase->ident_count = ident_count_;
}

void ProtocolLog::flow_counts(uint64_t time_ns, const char* what) {
    say(time_ns, std::string(what) + ": " + std::to_string(xoffs_) + " XOFF, " +
                     std::to_string(xons_) + " XON");
    // Starts the log's counts afresh for the next stretch; the phase's own totals stay.
    xoffs_ = 0;
    xons_ = 0;
}

void ProtocolLog::payload_byte(uint64_t time_ns) {
    sent_++;
    uint32_t size = image_size();
    PhaseStory* phase = current();
    phase->bytes_sent = sent_;
    // With a size of 0 each threshold below would be 0, and the first byte would reach them all.
    if (size == 0) return;
    // One byte can pass several points of a small image: of 10 bytes, the first passes nine, as 10
    // * 9 / 50 is 1. The cast keeps the product from overflowing 32 bits.
    while (fiftieths_ < 50 && sent_ >= static_cast<uint64_t>(size) * (fiftieths_ + 1) / 50) {
        fiftieths_++;
        phase->progress.push_back(ProgressPoint{time_ns, sent_});
    }
    // Thresholds round down: with 10 steps and 1005 bytes, 10% is told at byte 100 and 50% at byte
    // 502.
    while (steps_told_ < steps_ &&
           sent_ >= static_cast<uint64_t>(size) * (steps_told_ + 1) / steps_) {
        steps_told_++;
        say(time_ns, std::string(image_name()) + " " + std::to_string(steps_told_ * 100 / steps_) +
                         "% sent (" + std::to_string(sent_) + " of " + std::to_string(size) +
                         " bytes)");
    }
}

// XON and XOFF are counted, not logged one by one: a download has hundreds of them.
bool ProtocolLog::counted_as_flow_control(uint64_t time_ns, uint8_t byte) {
    if (byte != xoff && byte != xon) return false;
    PhaseStory* phase = current();
    if (byte == xoff) {
        xoffs_++;
        phase->xoff++;
    } else {
        xons_++;
        phase->xon++;
    }
    // Past the limit the events lose their times, but the totals above still count them.
    if (phase->flow.size() < LineStory::flow_kept)
        phase->flow.push_back(FlowEvent{time_ns, byte == xoff});
    else
        phase->flow_dropped++;
    return true;
}

void ProtocolLog::end_payload(uint64_t time_ns, uint8_t byte) {
    std::string name = image_name();
    flow_counts(time_ns, name.c_str());
    PhaseStory* phase = current();
    phase->status_bytes.push_back(byte);
    phase->status_times_ns.push_back(time_ns);
    // A byte that comes before the whole image is sent is kept as a status, not as a verdict.
    if (sent_ >= image_size()) phase->verdict = byte;
    // The curve ends at the bytes really sent, without a second point when the last one already
    // stands there.
    if (phase->progress.empty() || phase->progress.back().bytes != sent_)
        phase->progress.push_back(ProgressPoint{time_ns, sent_});
    close_phase(time_ns);
    if (sent_ >= image_size())
        say(time_ns, name + " verdict " + std::to_string(byte) +
                         (byte == verdict_good ? " (CRC good)" : ""));
    else
        say(time_ns, "modem byte " + std::to_string(byte) + " after " + std::to_string(sent_) +
                         " of " + std::to_string(image_size()) + " " + name + " bytes");
    // pc_sent() starts a handshake on the first byte it sees in the wake stage with this at zero.
    wake_bytes_ = 0;
    if (byte != verdict_good)
        stage_ = Stage::over;
    else
        stage_ = handshakes_ >= 2 ? Stage::config : Stage::wake;
    // Opened at once, since the modem may speak before the PC sends its first line.
    if (stage_ == Stage::config) open_phase(time_ns, PhaseKind::configuration);
}

void ProtocolLog::end_reply(uint64_t time_ns) {
    // CR LF ends a reply twice; the second time there is nothing to tell.
    if (!reply_.empty()) {
        say(time_ns, "reply: " + reply_);
        keep_text(current()->replies, reply_raw_);
    }
    reply_.clear();
    reply_raw_.clear();
}

void ProtocolLog::reply_byte(uint64_t time_ns, uint8_t byte) {
    if (byte == '\r' || byte == '\n') {
        end_reply(time_ns);
        return;
    }
    append_visible(reply_, byte);
    reply_raw_ += static_cast<char>(byte);
}

void ProtocolLog::pc_sent(uint64_t time_ns, uint8_t byte, uint32_t bit_rate) {
    // Must come before current(): the byte that starts a handshake belongs to the new phase.
    if (stage_ == Stage::wake && wake_bytes_ == 0) start_handshake(time_ns);
    PhaseStory* phase = current();
    if (stage_ == Stage::over || (phase && phase->ended)) {
        // Bytes queued before the modem spoke still go out.
        if (phase) phase->bytes_sent_after_end++;
        return;
    }
    if (phase) {
        phase->bit_rate = bit_rate;
        // payload_byte() sets the phase's count from sent_ itself, so counting here too would
        // serve no purpose.
        if (stage_ != Stage::payload) phase->bytes_sent++;
    }
    switch (stage_) {
    case Stage::config:
        if (byte == '\r') {
            say(time_ns, "configuration line: " + line_);
            keep_text(phase->lines, line_raw_);
            line_.clear();
            line_raw_.clear();
        } else {
            append_visible(line_, byte);
            line_raw_ += static_cast<char>(byte);
        }
        return;
    case Stage::payload:
        payload_byte(time_ns);
        return;
    case Stage::identification:
        // The PC has gone on before all four bytes came. This moves the stage on, and the same
        // byte is then read below as the start of the phase command.
        end_identification(time_ns);
        break;
    case Stage::erase:
        return;
    default:
        break;
    }
    if (stage_ == Stage::wake) {
        // The first wake_sequence_length bytes are the wake sequence and the next one is the
        // probe, so wake_bytes_ ends one above the story's count.
        if (++wake_bytes_ <= wake_sequence_length) {
            phase->wake_bytes = wake_bytes_;
            return;
        }
        if (!wake_reply_) say(time_ns, "no wake reply");
        say(time_ns, "probe " + hex(byte) + " at " + std::to_string(bit_rate) + " bit/s");
        stage_ = Stage::probe;
        return;
    }
    if (stage_ == Stage::phase_command || stage_ == Stage::probe) {
        // A byte sent while the probe is still unanswered is taken as the start of the command.
        stage_ = Stage::phase_command;
        // Zero means refusal only as the first byte; either guard byte may be zero.
        if (command_count_ == 0 && byte == refusal_byte) {
            say(time_ns, "refusal " + hex(byte));
            stage_ = Stage::over;
            phase->answer = IdentAnswer::refusal;
            close_phase(time_ns);
            return;
        }
        command_[command_count_++] = byte;
        if (command_count_ < 3) return;
        char text[64];
        // The guard comes low byte first: 0x34 then 0x12 reads as 0x1234.
        snprintf(text, sizeof text, "phase command %u, guard 0x%02X%02X", command_[0], command_[2],
                 command_[1]);
        say(time_ns, text);
        stage_ = Stage::erase;
        phase->answer = IdentAnswer::phase_command;
        phase->phase_code = command_[0];
        phase->phase_guard = static_cast<uint16_t>(command_[1] | command_[2] << 8);
    }
}

void ProtocolLog::pc_received(uint64_t time_ns, uint8_t byte, uint32_t bit_rate) {
    PhaseStory* phase = current();
    if (phase && !phase->ended) phase->bytes_received++;
    switch (stage_) {
    case Stage::wake:
        if (wake_reply_ || wake_bytes_ == 0) return; // left over from before the handshake
        if (!is_wake_reply(byte)) {
            skipped_++;
            return;
        }
        wake_reply_ = true;
        phase->wake_reply = byte;
        phase->skipped_before_wake_reply = skipped_;
        say(time_ns, "wake reply " + hex(byte) +
                         (skipped_ ? " after " + std::to_string(skipped_) + " other bytes" : ""));
        return;
    case Stage::probe:
        if (bit_rate != probe_answer_rate) return; // drained before the answer is awaited
        say(time_ns, "probe answer " + hex(byte) + (byte == probe_byte ? "" : " (wrong)"));
        phase->probe_answer = byte;
        // After a wrong answer no identification is collected, and the PC's next byte is read as
        // its command or refusal.
        stage_ = byte == probe_byte ? Stage::identification : Stage::phase_command;
        return;
    case Stage::identification:
        ident_[ident_count_++] = byte;
        if (ident_count_ == 4) end_identification(time_ns);
        return;
    case Stage::erase:
        say(time_ns, "erase status " + std::to_string(byte));
        phase->status_bytes.push_back(byte);
        phase->status_times_ns.push_back(time_ns);
        // Both statuses are kept, but the second alone decides whether a payload follows.
        if (++erase_count_ < 2) return;
        stage_ = byte == 22 ? Stage::payload : Stage::over;
        close_phase(time_ns);
        if (stage_ == Stage::payload)
            open_phase(time_ns, handshakes_ <= 1 ? PhaseKind::loader : PhaseKind::code);
        // Cleared before the first payload byte can come, so the code image does not go on from
        // the loader's counts.
        sent_ = 0;
        steps_told_ = 0;
        fiftieths_ = 0;
        xoffs_ = 0;
        xons_ = 0;
        return;
    case Stage::payload:
        // Any byte but XON and XOFF ends the payload, even in the middle of the image.
        if (!counted_as_flow_control(time_ns, byte)) end_payload(time_ns, byte);
        return;
    case Stage::config:
        if (!counted_as_flow_control(time_ns, byte)) reply_byte(time_ns, byte);
        return;
    default:
        return;
    }
}

void ProtocolLog::finish(uint64_t time_ns) {
    switch (stage_) {
    case Stage::wake:
        if (wake_bytes_ > 0 && !wake_reply_) say(time_ns, "no wake reply");
        break;
    case Stage::probe:
        say(time_ns, "no probe answer");
        break;
    case Stage::identification:
        // Puts a partial identification into the story, which otherwise would not have it.
        end_identification(time_ns);
        break;
    case Stage::erase:
        say(time_ns, erase_count_ == 0 ? "no erase status" : "no second erase status");
        break;
    case Stage::payload: {
        PhaseStory* phase = current();
        // Records how far a cut-off image got; if nothing was sent, the curve stays empty.
        if (sent_ && (phase->progress.empty() || phase->progress.back().bytes != sent_))
            phase->progress.push_back(ProgressPoint{time_ns, sent_});
        flow_counts(time_ns, image_name());
        say(time_ns, sent_ >= image_size()
                         ? std::string("no ") + image_name() + " verdict"
                         : std::string(image_name()) + " stopped after " + std::to_string(sent_) +
                               " of " + std::to_string(image_size()) + " bytes");
        break;
    }
    case Stage::config:
        end_reply(time_ns);
        if (!line_.empty()) say(time_ns, "configuration line, not ended: " + line_);
        // The story takes the raw bytes, while the log line above has control characters made
        // visible.
        current()->unended_line = line_raw_;
        flow_counts(time_ns, "configuration");
        // The script ends with the run: not a phase cut short.
        close_phase(time_ns);
        return;
    default:
        break;
    }
    PhaseStory* phase = current();
    // A phase cut short gets an end time but keeps ended false; one already closed keeps its own
    // time.
    if (phase && !phase->ended) phase->end_ns = time_ns;
}

} // namespace host
