#include "sim/operator_keys.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace sim {

static_assert(sizeof(termios) <= 128, "termios must fit the saved state");

OperatorKeys::OperatorKeys() {
    terminal_ = isatty(STDIN_FILENO) == 1;
}

OperatorKeys::~OperatorKeys() {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, reinterpret_cast<termios*>(saved_state_));
}

int OperatorKeys::next_key() {
    if (terminal_ && !saved_) {
        termios state;
        if (tcgetattr(STDIN_FILENO, &state) == 0) {
            memcpy(saved_state_, &state, sizeof state);
            saved_ = true;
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
