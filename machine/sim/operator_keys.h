// Keys for the simulated keyboard from zep-sim's own standard input: a real
// operator at a terminal (read raw, one key at a time, the terminal always
// restored) or keys piped in.
#pragma once

namespace sim {

class OperatorKeys {
  public:
    OperatorKeys();
    ~OperatorKeys();
    OperatorKeys(const OperatorKeys&) = delete;
    OperatorKeys& operator=(const OperatorKeys&) = delete;

    // The next key, or -1 at the end of the input.
    int next_key();

  private:
    bool terminal_ = false;
    bool saved_ = false;
    unsigned char saved_state_[128] = {}; // a struct termios, kept opaque here
};

} // namespace sim
