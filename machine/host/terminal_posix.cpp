/*
 * Switches the keyboard to single-key input, moves bytes in and out, and undoes the terminal
 * changes on the way out. keyboard_raw and set_output_restore each register put_terminal_back and
 * leave flags telling it what to undo; it clears them, so a second run does nothing.
 * wait_for_input watches standard input and the signal wake descriptor together, and read_input
 * then takes what is there.
 */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/signal_wake.h"
#include "host/signals.h"
#include "host/standard_output.h"
#include "host/terminal.h"

namespace host {

namespace {

termios keyboard_before;
termios keyboard_raw_state;
volatile sig_atomic_t keyboard_changed = 0;
volatile sig_atomic_t keyboard_given_back = 0; // raw until a stop put it back: raw again after

char output_restore[64];
volatile sig_atomic_t output_restore_length = 0;

// Signal-safe: only tcsetattr and write.
void put_terminal_back() {
    if (output_restore_length > 0) {
        size_t left = static_cast<size_t>(output_restore_length);
        const char* at = output_restore;
        while (left > 0) {
            ssize_t n = write(STDOUT_FILENO, at, left);
            if (n <= 0 && errno != EINTR) break;
            if (n > 0) {
                at += n;
                left -= static_cast<size_t>(n);
            }
        }
        output_restore_length = 0;
    }
    if (keyboard_changed) {
        // TCSAFLUSH: what was typed and not read is dropped, not left for the shell.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &keyboard_before);
        keyboard_changed = 0;
        keyboard_given_back = 1;
    }
}

} // namespace

bool input_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool output_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool error_shares_output_terminal() {
    struct stat out, err;
    return isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 &&
           fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

bool output_terminal_size(int& columns, int& rows) {
    winsize size = {};
    // A terminal may answer with zero sizes when it does not know them; that counts as no answer.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

bool keyboard_raw() {
    if (keyboard_changed) return true;
    if (!input_is_terminal() || tcgetattr(STDIN_FILENO, &keyboard_before) != 0) return false;
    on_way_out(put_terminal_back);
    keyboard_raw_state = keyboard_before;
    keyboard_raw_state.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    // Without ICRNL Enter arrives as CR, and without IXON Ctrl-S and Ctrl-Q arrive as keys. ISIG
    // is left as it was, which keeps the signal keys working.
    keyboard_raw_state.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
    keyboard_raw_state.c_cc[VMIN] = 1;
    keyboard_raw_state.c_cc[VTIME] = 0;
    // Set before the call, so a signal landing right after the mode changes still finds something
    // to undo.
    keyboard_changed = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keyboard_raw_state) != 0) {
        keyboard_changed = 0;
        return false;
    }
    return true;
}

// Makes the keyboard raw again after put_terminal_back ran for a stop. The output sequence is not
// armed again here: output_restore_length stays 0 until the next set_output_restore.
void resume_terminal() {
    if (!keyboard_given_back) return;
    keyboard_given_back = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keyboard_raw_state) == 0) keyboard_changed = 1;
}

void keyboard_restore() {
    put_terminal_back();
    keyboard_given_back = 0; // for good
}

void set_output_restore(const char* sequence) {
    // Zero while the buffer is being changed, so a signal in the middle of the copy cannot write a
    // half-made sequence.
    output_restore_length = 0;
    size_t length = strlen(sequence);
    if (length >= sizeof output_restore) length = sizeof output_restore - 1;
    memcpy(output_restore, sequence, length);
    on_way_out(put_terminal_back);
    output_restore_length = static_cast<sig_atomic_t>(length);
}

Wake wait_for_input(int timeout_ms) {
    for (;;) {
        if (signal_waiting()) return Wake::signal;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
        int count = fds[1].fd >= 0 ? 2 : 1;
        int got = poll(fds, static_cast<nfds_t>(count), timeout_ms);
        if (got < 0 && errno == EINTR) continue;
        // If no signal turns out to be waiting and standard input has nothing either, the loop
        // polls again.
        if (count == 2 && (fds[1].revents & POLLIN)) drain_signal_wake();
        if (signal_waiting()) return Wake::signal;
        if (got <= 0) return got == 0 ? Wake::timeout : Wake::input; // an error: let read tell
        // Any event counts, POLLHUP and POLLERR too, so read_input gets to report the end.
        if (fds[0].revents) return Wake::input;
    }
}

// size must be above 0: read returns 0 for an empty buffer, which would be taken for the end of
// input.
int read_input(uint8_t* buffer, size_t size) {
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    int ready;
    do {
        ready = poll(&fd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return 0;
    ssize_t n;
    do {
        n = read(STDIN_FILENO, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    return static_cast<int>(n);
}

bool write_output(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO is noted for it.
            note_output_failure(n < 0 ? errno : EIO);
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace host
