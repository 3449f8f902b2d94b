// The modem code after the download: command lines ended by a carriage return, echoed and
// answered.
#include "modem/hayes_commands.h"
#include "modem/modem_time.h"
#include "modem/sim_modem.h"

namespace modem {
namespace {

constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t backspace = 0x08;
constexpr size_t line_limit = 255;
constexpr char endless_text[] = "\r\nRING";
constexpr uint64_t endless_interval_ns = 100'000'000ULL;

} // namespace

void SimModem::enter_config(uint64_t now) {
    state_ = State::config;
    line_.clear();
    line_too_long_ = false;
    note(Milestone::config_mode, now);
}

void SimModem::config_char(uint8_t byte, uint64_t end_ns) {
    if (fault_now(FaultKind::config_xoff) && !config_xoff_done_) {
        config_xoff_done_ = true;
        request_xoff(XoffReason::fault_forever, end_ns + half_char_ns());
    }
    const bool silent = fault_now(FaultKind::config_silent) != nullptr;
    if (echo_ && !silent) send(byte, run_rate_);

    // Dropped only after the echo above, so a line ended by CR LF is echoed whole but answered
    // once.
    if (byte == line_feed) return;
    if (byte == backspace) {
        if (!line_.empty()) line_.pop_back();
        return;
    }
    if (byte != carriage_return) {
        // A line keeps its first 255 characters. The 256th sets the flag instead, and the carriage
        // return then gets reply_error, so a cut-off command is never run.
        if (line_.size() < line_limit)
            line_.push_back(static_cast<char>(byte));
        else
            line_too_long_ = true;
        return;
    }

    if (record_.config_lines.size() < ModemRecord::config_lines_kept)
        record_.config_lines.push_back(line_);
    record_.config_lines_total++;
    const std::string reply = line_too_long_ ? reply_error : answer_command(line_, echo_);
    line_.clear();
    line_too_long_ = false;
    // By now the line is recorded and its command carried out, including a change to echo_; only
    // the answer is withheld.
    if (silent) return;
    const bool first_line = record_.config_lines_total == 1;
    const ModemFault* endless = fault_now(FaultKind::config_endless);
    if (endless && first_line && !endless_started_) {
        endless_started_ = true;
        endless_until_ = end_ns + ms(endless->value);
    }
    pending_reply_ += reply;
    // A reply already waiting keeps its time, and this one goes out with it. An empty reply arms
    // no timer.
    if (pending_reply_.empty() || slots_[slot_reply] != never) return;
    const ModemFault* late = fault_now(FaultKind::config_late);
    const uint32_t delay = late ? late->value : options_.reply_ms;
    arm(slot_reply, end_ns + ms(delay));
}

void SimModem::fire_reply(uint64_t now) {
    for (char c : pending_reply_) send(static_cast<uint8_t>(c), run_rate_);
    pending_reply_.clear();
    if (endless_started_ && now < endless_until_) {
        // One character goes out per 100 ms. The text has 6 characters without its terminator, so
        // index 5 sends the G and index 6 starts again at the carriage return. Nothing is armed
        // once endless_until_ has passed.
        pending_reply_ = endless_text[endless_index_++ % (sizeof endless_text - 1)];
        arm(slot_reply, now + endless_interval_ns);
    }
}

} // namespace modem
