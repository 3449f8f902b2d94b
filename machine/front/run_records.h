// What a run leaves for a person to read besides its output: the streamed
// --trace, the --log of protocol milestones and the story a report is made of,
// bound to one machine. The log and the story are one watcher of the line.
#pragma once
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "host/protocol_log.h"
#include "host/trace_file.h"
#include "vpc/machine.h"

namespace front {

class RunRecords {
  public:
    // What a host program's --trace and --log ask for; a trace file that cannot be made is
    // reported on standard error as the program's usage error: false.
    bool start(const std::string& program, const std::string& trace_path, bool log);
    // A trace file that cannot be made gives false, the reason in error().
    bool open_trace(const std::string& path);
    // The milestones to sink, each image's progress in progress_steps steps.
    void enable_log(host::ProtocolLog::Sink sink, uint32_t progress_steps = 10);
    // The line's story kept for a report (without --log too).
    void enable_story() { story_wanted_ = true; }
    // Before the program starts: the trace and the line of the port's UART; `also` sees
    // that UART's characters too.
    void attach(vpc::Machine& machine, uint16_t port_uart,
                std::function<void(const vpc::LineEvent&)> also = nullptr);
    // A line of the host's own in the --log, among the milestones.
    void log_note(uint64_t time_ns, const std::string& text);
    // A line of the host's own in the trace (a tty's speed change), stamped with the time.
    void note(uint64_t time_ns, const std::string& text);
    // A line of the host's own in the trace and the log (the line to the modem died).
    void tell(uint64_t time_ns, const std::string& text);
    // Before a wait that may last (a key from a person).
    void flush() { trace_.flush(); }
    // After the run; false when the trace could not be written whole.
    bool finish(uint64_t time_ns);
    const std::string& error() const { return trace_.error(); }
    const std::string& trace_path() const { return trace_path_; }
    bool tracing() const { return trace_.is_open(); }
    // What the line showed, once attached with the story or the log enabled; else null.
    const host::LineStory* story() const { return log_ ? &log_->story() : nullptr; }

  private:
    host::TraceFile trace_;
    std::string trace_path_;
    host::ProtocolLog::Sink log_sink_;
    uint32_t log_steps_ = 10;
    bool story_wanted_ = false;
    std::unique_ptr<host::ProtocolLog> log_;
};

} // namespace front
