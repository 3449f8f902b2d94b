// Whether an identification that failed the handshake was the line's doing rather than the
// modem's: the tty still listening at the probe answer's 9,600 bit/s when the modem sent its
// identification at the run's rate, so that the bytes came with framing errors, or as the
// filler a slower receiver makes of faster characters.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>

namespace linuxhost {

class LineBlame {
  public:
    // framing_errors: the tty driver's count so far (0 where it keeps none, as a pty's).
    explicit LineBlame(std::function<uint32_t()> framing_errors)
        : framing_errors_now_(std::move(framing_errors)) {}
    // The tty now runs at bit_rate.
    void tty_speed(uint32_t bit_rate);
    // A byte the PC's UART received.
    void pc_received(uint8_t byte);
    // At the end of the run.
    void finish();
    // The line for standard error when the program's status is the identification's and
    // the line is to blame, else "". turnaround_ms: the probe turnaround, or < 0 unknown.
    std::string verdict(int exit_code, double turnaround_ms) const;

  private:
    void end_identification();

    std::function<uint32_t()> framing_errors_now_;
    uint32_t rate_ = 0;
    bool window_ = false;      // from the tty's turn to the answer's rate to the next probe
    bool answer_seen_ = false; // the first byte in the window: the probe answer
    bool ended_ = false;
    uint32_t window_errors_ = 0; // the driver's count when the window opened
    uint32_t run_rate_ = 0;      // the tty's rate after the answer's
    uint8_t ident_[4] = {};
    uint8_t ident_count_ = 0;
    uint32_t framing_errors_ = 0; // from the window's start to the identification's end
};

// The driver's framing-error count of the tty on fd (TIOCGICOUNT), 0 where it keeps none.
uint32_t tty_framing_errors(int fd);

} // namespace linuxhost
