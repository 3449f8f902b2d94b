// Standard output of the simulated DOS program as a host terminal wants it:
// CR LF as LF, code page 437 as UTF-8, optionally each line stamped with the
// virtual time at which it began.
#pragma once
#include <stdint.h>

#include <cstdio>
#include <functional>
#include <string>

namespace sim {

class OutputStream {
  public:
    OutputStream(FILE* out, bool raw, std::function<uint64_t()> clock_ns);
    ~OutputStream();
    void write(const char* bytes, size_t length);
    void finish();

  private:
    void emit(uint8_t byte);
    void flush_pending(); // a failed write is noted for host::standard_output_ok

    FILE* out_;
    bool raw_;
    std::function<uint64_t()> clock_ns_;
    bool carriage_return_held_ = false;
    bool at_line_start_ = true;
    std::string pending_;
};

} // namespace sim
