#include "sim/operator_keys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace sim {

static_assert(sizeof(termios) <= 128, "termios must fit the saved state");

namespace {

// The terminal's own settings, for a signal that ends zep-sim while they are changed.
termios terminal_at_start;
volatile sig_atomic_t terminal_changed = 0;

void restore_and_reraise(int signal_number) {
    if (terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &terminal_at_start);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

} // namespace

OperatorKeys::OperatorKeys() {
    terminal_ = isatty(STDIN_FILENO) == 1;
}

OperatorKeys::~OperatorKeys() {
    if (!saved_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, reinterpret_cast<termios*>(saved_state_));
    terminal_changed = 0;
}

int OperatorKeys::next_key() {
    if (terminal_ && !saved_) {
        termios state;
        if (tcgetattr(STDIN_FILENO, &state) == 0) {
            memcpy(saved_state_, &state, sizeof state);
            terminal_at_start = state;
            saved_ = true;
            signal(SIGTERM, restore_and_reraise);
            signal(SIGHUP, restore_and_reraise);
            signal(SIGQUIT, restore_and_reraise);
            terminal_changed = 1;
            // One key at a time, no echo; Ctrl-C arrives as a key, as on the PC.
            state.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
            state.c_cc[VMIN] = 1;
            state.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &state);
        }
    }
    unsigned char key;
    ssize_t got = read(STDIN_FILENO, &key, 1);
    if (got != 1) return -1;
    if (key == '\n') key = '\r';
    return key;
}

} // namespace sim
