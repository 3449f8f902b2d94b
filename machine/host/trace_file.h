// The --trace file: opened before the run, so a path that cannot be written is
// refused at once; written as the run goes, so a run that is killed or hangs
// leaves what it did; memory bounded by one small buffer whatever the run's
// length; a write error kept for the exit code.
#pragma once
#include <cstdio>
#include <string>

namespace host {

class TraceFile {
  public:
    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // False, with the system's reason in error(), when the file cannot be made.
    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr; }
    // One line; the line end is added.
    void write_line(const char* text, size_t length);
    void write_line(const std::string& text) { write_line(text.data(), text.size()); }
    // What is buffered goes to the file now (before a wait that may last).
    void flush();
    // Flushes and closes; false if any write failed.
    bool close();
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    static const size_t buffer_size = 16384;
    void fail();

    std::FILE* file_ = nullptr;
    char buffer_[buffer_size];
    size_t used_ = 0;
    std::string error_;
};

} // namespace host
