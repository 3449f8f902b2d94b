/*
 * Gathers what a run leaves to read, fed by the machine's trace sink and line observer. The
 * enabling calls only note what is wanted; attach then builds the log and hooks it up, so they
 * must come first. Finish closes both ends after the run.
 */
#include "front/run_records.h"

#include <cstdio>

#include "host/own_lines.h"
#include "host/printable.h"
#include "payload/payload.h"
#include "vpc/trace_text.h"

namespace front {

namespace {

host::PayloadSizes carried_sizes() {
    host::PayloadSizes sizes{loader_image_length, 0};
    for (uint16_t i = 0; i < image_piece_count; i++) sizes.code_bytes += CodeImage[i].length;
    return sizes;
}

} // namespace

bool RunRecords::start(const std::string& program, const std::string& trace_path, bool log) {
    if (!trace_path.empty() && !open_trace(trace_path)) {
        fprintf(stderr, "%s: --trace: cannot write %s: %s (see %s --help)\n", program.c_str(),
                host::printable(trace_path).c_str(), error().c_str(), program.c_str());
        return false;
    }
    // The trace is opened first, so a refused start leaves the log off.
    if (log) enable_log([](const std::string& line) { host::say(line); });
    return true;
}

bool RunRecords::open_trace(const std::string& path) {
    trace_path_ = path;
    return trace_.open(path);
}

void RunRecords::enable_log(host::ProtocolLog::Sink sink, uint32_t progress_steps) {
    log_sink_ = std::move(sink);
    log_steps_ = progress_steps;
}

void RunRecords::attach(vpc::Machine& machine, uint16_t port_uart,
                        std::function<void(const vpc::LineEvent&)> also) {
    // A story without a log still needs the protocol watcher, which then gets an empty sink.
    if (log_sink_ || story_wanted_)
        log_ = std::make_unique<host::ProtocolLog>(carried_sizes(), log_sink_, log_steps_);
    if (trace_.is_open()) {
        machine.set_tracing(true);
        // Both callbacks keep bare pointers into this object, so it has to stay in place for as
        // long as the machine can call them.
        machine.set_trace_sink(
            [this](const vpc::TraceEntry& entry) { trace_.write_line(vpc::trace_line(entry)); });
    }
    if (log_ || also) {
        host::ProtocolLog* log = log_.get();
        machine.set_line_observer([log, port_uart, also](const vpc::LineEvent& e) {
            // Characters of the PC's other UARTs would otherwise be mixed into the protocol.
            if (e.uart != port_uart) return;
            if (also) also(e);
            if (!log) return;
            if (e.from_pc)
                log->pc_sent(e.time_ns, e.byte, e.bit_rate);
            else
                log->pc_received(e.time_ns, e.byte, e.bit_rate);
        });
    }
}

void RunRecords::log_note(uint64_t time_ns, const std::string& text) {
    if (log_) log_->host_line(time_ns, text);
}

void RunRecords::note(uint64_t time_ns, const std::string& text) {
    if (!trace_.is_open()) return;
    char stamp[32];
    // Nanoseconds become seconds with six decimals: 1500000000 prints as 1.500000, padded to
    // twelve columns.
    snprintf(stamp, sizeof stamp, "%12.6f ", static_cast<double>(time_ns) / 1e9);
    trace_.write_line(stamp + text);
}

void RunRecords::tell(uint64_t time_ns, const std::string& text) {
    note(time_ns, text);
    if (log_) log_->host_line(time_ns, text);
}

bool RunRecords::finish(uint64_t time_ns) {
    // The log is ended at the run's last time, whatever closing the trace then returns.
    if (log_) log_->finish(time_ns);
    return trace_.close();
}

} // namespace front
