// DOS's standard output where it is not drawn on a screen (a file, a pipe):
// each line as it finally stands, carriage returns and backspaces applied (no
// "ATZ\r\r", one bar of 50 blocks), code page 437 as UTF-8, and any other
// control byte shown as ^X so that the text can never drive a terminal; or,
// raw, exactly the bytes DOS wrote.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>

namespace host {

class LineOutput {
  public:
    using Sink = std::function<bool(const std::string& bytes)>; // false: the write failed
    // clock_ns, when given, stamps each line with the time it began.
    LineOutput(Sink sink, bool raw, std::function<uint64_t()> clock_ns);

    void write(const char* bytes, size_t length);
    // The line so far, before a wait for the operator: a question is seen.
    void show_partial();
    // The end of the run: an unfinished line as it stands.
    void finish();
    bool failed() const { return failed_; }

  private:
    void put(uint8_t byte);
    void put_cell(char c);
    void end_line();
    std::string text_of(size_t from) const;
    void send(const std::string& bytes);

    Sink sink_;
    bool raw_;
    std::function<uint64_t()> clock_ns_;
    std::string cells_; // the line's bytes as DOS left them, one per column
    size_t column_ = 0;
    bool line_begun_ = false;
    std::string stamp_;
    size_t shown_ = 0;           // columns already sent by show_partial
    bool changed_shown_ = false; // a column already sent was overwritten since
    bool failed_ = false;
};

} // namespace host
