// The Windows console as the host's terminal. The PC's screen is drawn with terminal
// sequences (ENABLE_VIRTUAL_TERMINAL_PROCESSING) in UTF-8; a console that has no such
// processing, or output that is not a console, gets the line form. Keys come from
// ReadConsoleInput as the bytes a terminal would send. The console's modes and its
// output code page are put back on every way out.
#include <windows.h>

#include <errno.h>
#include <string.h>

#include <string>

#include "host/console_keys.h"
#include "host/signal_wake.h"
#include "host/signals.h"
#include "host/standard_output.h"
#include "host/terminal.h"

namespace host {

namespace {

HANDLE input_handle() {
    return GetStdHandle(STD_INPUT_HANDLE);
}

HANDLE output_handle() {
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool console_mode(HANDLE handle, DWORD& mode) {
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

DWORD input_mode_before = 0;
volatile LONG input_changed = 0;
DWORD output_mode_before = 0;
volatile LONG output_changed = 0;
UINT code_page_before = 0;
volatile LONG code_page_changed = 0;

char output_restore[64];
volatile LONG output_restore_length = 0;

// Bytes of keys read from the console and not yet handed out.
std::string pending_keys;

void put_terminal_back() {
    LONG length = InterlockedExchange(&output_restore_length, 0);
    if (length > 0) {
        DWORD written = 0;
        WriteFile(output_handle(), output_restore, static_cast<DWORD>(length), &written, nullptr);
    }
    if (InterlockedExchange(&input_changed, 0)) {
        // What was typed and not read is dropped, not left for the shell.
        FlushConsoleInputBuffer(input_handle());
        SetConsoleMode(input_handle(), input_mode_before);
    }
    if (InterlockedExchange(&output_changed, 0))
        SetConsoleMode(output_handle(), output_mode_before);
    if (InterlockedExchange(&code_page_changed, 0)) SetConsoleOutputCP(code_page_before);
}

// Once: the console's output in UTF-8, with terminal sequences where it has them.
bool prepare_output() {
    static int sequences = -1;
    if (sequences >= 0) return sequences == 1;
    sequences = 0;
    DWORD mode = 0;
    if (!console_mode(output_handle(), mode)) return false;
    on_way_out(put_terminal_back);
    UINT code_page = GetConsoleOutputCP();
    if (code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        code_page_before = code_page;
        InterlockedExchange(&code_page_changed, 1);
    }
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
        sequences = 1;
    } else if (SetConsoleMode(output_handle(), mode | ENABLE_PROCESSED_OUTPUT |
                                                   ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        output_mode_before = mode;
        InterlockedExchange(&output_changed, 1);
        // Some consoles take the mode and do nothing with it: believe only what reads back.
        DWORD now = 0;
        sequences =
            console_mode(output_handle(), now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    return sequences == 1;
}

enum class InputKind { console, pipe, other };

// A pipe that cannot be looked into (Wine's stand-in for a Unix pipe) is read as a file is:
// a read waits for what comes.
InputKind input_kind() {
    DWORD mode = 0;
    if (console_mode(input_handle(), mode)) return InputKind::console;
    if (GetFileType(input_handle()) != FILE_TYPE_PIPE) return InputKind::other;
    DWORD available = 0;
    if (PeekNamedPipe(input_handle(), nullptr, 0, nullptr, &available, nullptr) ||
        GetLastError() == ERROR_BROKEN_PIPE)
        return InputKind::pipe;
    return InputKind::other;
}

// Key presses waiting in the console's input, translated into pending_keys; every other
// record (focus, mouse, window size, key releases) is taken and dropped.
void take_console_keys() {
    HANDLE in = input_handle();
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(in, &waiting) || waiting == 0) return;
        INPUT_RECORD records[16];
        DWORD got = 0;
        if (!ReadConsoleInputW(in, records, waiting < 16 ? waiting : 16, &got) || got == 0) return;
        for (DWORD i = 0; i < got; i++) {
            if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
            const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
            ConsoleKey key;
            key.virtual_key = k.wVirtualKeyCode;
            key.character = static_cast<uint16_t>(k.uChar.UnicodeChar);
            key.modifiers = k.dwControlKeyState;
            key.repeat = k.wRepeatCount;
            pending_keys += console_key_bytes(key);
        }
    }
}

// The C library's word for why a write failed, as on POSIX.
int errno_for_write(DWORD error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
        return EPIPE;
    default:
        return EIO;
    }
}

// Pipes are not waitable: a wait on one looks at it this often.
const DWORD pipe_look_ms = 10;

bool pipe_has_data(bool& ended) {
    DWORD available = 0;
    if (!PeekNamedPipe(input_handle(), nullptr, 0, nullptr, &available, nullptr)) {
        ended = true; // broken: its writer went away
        return false;
    }
    return available > 0;
}

} // namespace

bool input_is_terminal() {
    return input_kind() == InputKind::console;
}

bool output_is_terminal() {
    return prepare_output();
}

bool error_shares_output_terminal() {
    DWORD mode = 0;
    return output_is_terminal() && console_mode(GetStdHandle(STD_ERROR_HANDLE), mode);
}

bool output_terminal_size(int& columns, int& rows) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_handle(), &info)) return false;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return columns > 0 && rows > 0;
}

bool keyboard_raw() {
    if (input_changed) return true;
    DWORD mode = 0;
    if (!console_mode(input_handle(), mode)) return false;
    on_way_out(put_terminal_back);
    input_mode_before = mode;
    // Processed input stays: Ctrl-C remains a control event, as a terminal's signal keys do.
    DWORD raw = (mode | ENABLE_PROCESSED_INPUT) &
                ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                                    ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    InterlockedExchange(&input_changed, 1);
    if (!SetConsoleMode(input_handle(), raw)) {
        InterlockedExchange(&input_changed, 0);
        return false;
    }
    return true;
}

void keyboard_restore() {
    pending_keys.clear();
    put_terminal_back();
}

void set_output_restore(const char* sequence) {
    InterlockedExchange(&output_restore_length, 0);
    size_t length = strlen(sequence);
    if (length >= sizeof output_restore) length = sizeof output_restore - 1;
    memcpy(output_restore, sequence, length);
    on_way_out(put_terminal_back);
    InterlockedExchange(&output_restore_length, static_cast<LONG>(length));
}

Wake wait_for_input(int timeout_ms) {
    InputKind kind = input_kind();
    DWORD started = GetTickCount();
    for (;;) {
        if (signal_waiting()) return Wake::signal;
        DWORD left = INFINITE;
        if (timeout_ms >= 0) {
            DWORD spent = GetTickCount() - started;
            if (spent >= static_cast<DWORD>(timeout_ms)) return Wake::timeout;
            left = static_cast<DWORD>(timeout_ms) - spent;
        }
        if (kind == InputKind::other) return Wake::input; // a file or a device: read tells
        if (kind == InputKind::console && !pending_keys.empty()) return Wake::input;
        bool ended = false;
        if (kind == InputKind::pipe && (pipe_has_data(ended) || ended)) return Wake::input;
        HANDLE handles[2];
        DWORD count = 0;
        if (kind == InputKind::console) handles[count++] = input_handle();
        if (HANDLE wake = static_cast<HANDLE>(signal_wake_handle())) handles[count++] = wake;
        DWORD wait = kind == InputKind::pipe && left > pipe_look_ms ? pipe_look_ms : left;
        DWORD got = count > 0 ? WaitForMultipleObjects(count, handles, FALSE, wait) : WAIT_TIMEOUT;
        if (count == 0) Sleep(wait);
        if (got == WAIT_FAILED) return Wake::input; // let read tell
        if (signal_waiting()) {
            drain_signal_wake();
            return Wake::signal;
        }
        if (kind == InputKind::console && got == WAIT_OBJECT_0) {
            take_console_keys();
            if (!pending_keys.empty()) return Wake::input;
        }
    }
}

int read_input(uint8_t* buffer, size_t size) {
    HANDLE in = input_handle();
    switch (input_kind()) {
    case InputKind::console: {
        take_console_keys();
        size_t n = pending_keys.size() < size ? pending_keys.size() : size;
        memcpy(buffer, pending_keys.data(), n);
        pending_keys.erase(0, n);
        return static_cast<int>(n);
    }
    case InputKind::pipe: {
        bool ended = false;
        if (!pipe_has_data(ended)) return ended ? -1 : 0;
        break;
    }
    case InputKind::other:
        break;
    }
    DWORD got = 0;
    DWORD want = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    if (!ReadFile(in, buffer, want, &got, nullptr) || got == 0) return -1;
    return static_cast<int>(got);
}

bool write_output(const char* bytes, size_t length) {
    prepare_output();
    HANDLE out = output_handle();
    while (length > 0) {
        DWORD want = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(out, bytes, want, &written, nullptr) || written == 0) {
            note_output_failure(errno_for_write(GetLastError()));
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

} // namespace host
