#include "windows/com_line.h"

#include <string.h>
#include <windows.h>

#include "host/signals.h"
#include "windows/com_device.h"

namespace winhost {

namespace {

// The driver's buffers: room for what the modem sends while the program looks away, and
// as little as the driver allows on the way out, where every byte leaves after an XOFF.
const DWORD driver_in_buffer = 4096;
const DWORD driver_out_buffer = 16;
// How long a write the driver has taken may stay unfinished before the port counts as one
// that takes no more characters.
const DWORD longest_write_ms = 2000;

// The settings found on open, put back on every way out, a crash or a closed console
// included (only one port is open at a time).
HANDLE restore_handle = INVALID_HANDLE_VALUE;
DCB restore_dcb;
COMMTIMEOUTS restore_timeouts;
DWORD restore_mask = 0;

void put_settings_back() {
    if (restore_handle == INVALID_HANDLE_VALUE) return;
    SetCommMask(restore_handle, restore_mask);
    SetCommTimeouts(restore_handle, &restore_timeouts);
    SetCommState(restore_handle, &restore_dcb);
}

// Under Wine a COM port is a Unix tty; on the pty its tests use, cbOutQue always reads 0.
bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

struct ComLine::Port {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED read = {};
    OVERLAPPED wait = {};
    OVERLAPPED write = {};
    bool read_pending = false;
    bool wait_pending = false;
    bool write_pending = false;
    DWORD wait_events = 0;
    uint8_t in[64] = {};
    uint8_t out[sizeof(ComLine::held_)] = {};
    DWORD out_count = 0;
};

host::DeviceProblem problem_for_open_error(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
        return host::DeviceProblem::missing;
    // A COM port that another program has open answers access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
    case ERROR_LOCK_VIOLATION: // Wine: the tty is held exclusively
        return host::DeviceProblem::busy;
    default:
        return host::DeviceProblem::unusable;
    }
}

std::string system_message(unsigned long error) {
    char text[256];
    DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) n--;
    if (n == 0) return "system error " + std::to_string(error);
    return std::string(text, n) + " (system error " + std::to_string(error) + ")";
}

ComLine::ComLine() : vpc::LinePeer(true), port_(new Port) {
    for (int i = 0; i < event_count; i++) events_[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    port_->read.hEvent = events_[0];
    port_->wait.hEvent = events_[1];
    port_->write.hEvent = events_[2];
}

ComLine::~ComLine() {
    release();
    for (void* e : events_)
        if (e) CloseHandle(e);
    delete port_;
}

bool ComLine::open(const std::string& path, host::DeviceProblem& problem, std::string& error) {
    name_ = com_display_name(path);
    problem = host::DeviceProblem::none;
    auto refuse = [&](host::DeviceProblem p, const std::string& detail) {
        problem = p;
        error = host::device_problem_message(p, name_, detail);
        if (port_->handle != INVALID_HANDLE_VALUE) CloseHandle(port_->handle);
        port_->handle = INVALID_HANDLE_VALUE;
        return false;
    };
    if (!events_[0] || !events_[1] || !events_[2])
        return refuse(host::DeviceProblem::unusable, system_message(GetLastError()));
    // No sharing: a second open of the port fails while this one lasts.
    port_->handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port_->handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        host::DeviceProblem p = problem_for_open_error(code);
        return refuse(p, p == host::DeviceProblem::busy ? "" : system_message(code));
    }
    HANDLE h = port_->handle;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts = {};
    DWORD mask = 0;
    if (!GetCommState(h, &dcb) || !GetCommTimeouts(h, &timeouts) || !GetCommMask(h, &mask))
        return refuse(host::DeviceProblem::not_serial, system_message(GetLastError()));
    restore_dcb = dcb;
    restore_timeouts = timeouts;
    restore_mask = mask;
    SetupComm(h, driver_in_buffer, driver_out_buffer); // a hint: many drivers keep their own

    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    // The modem's XON and XOFF are the program's to honour, as bytes on the line.
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Reads take what has come and return at once; writes have no time limit of their own.
    COMMTIMEOUTS now = {MAXDWORD, 0, 0, 0, 0};
    if (!SetCommState(h, &dcb) || !SetCommTimeouts(h, &now) || !SetCommMask(h, EV_RXCHAR)) {
        DWORD code = GetLastError();
        SetCommTimeouts(h, &timeouts);
        SetCommState(h, &restore_dcb);
        return refuse(host::DeviceProblem::unusable, system_message(code));
    }
    restore_handle = h;
    host::on_end(put_settings_back);
    rate_ = 9600;
    queue_readable_ = !running_under_wine();
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return true;
}

void ComLine::attach(vpc::Machine& machine, uint16_t base, Note note, Note lost) {
    machine_ = &machine;
    base_ = base;
    note_ = std::move(note);
    lost_ = std::move(lost);
    machine.attach_peer(base, this);
    read_what_came();
}

// A read that finds nothing either waits for the first byte itself (Wine's) or returns at
// once (Windows'); then a comm event waits for it. A byte that came between the empty read
// and the wait is in the driver's queue, so the queue is asked once the wait is set.
void ComLine::read_what_came() {
    Port& p = *port_;
    while (!dead_ && !p.read_pending) {
        DWORD got = 0;
        if (!ReadFile(p.handle, p.in, sizeof p.in, nullptr, &p.read)) {
            DWORD code = GetLastError();
            if (code == ERROR_IO_PENDING) {
                p.read_pending = true;
                return;
            }
            return lose(system_message(code));
        }
        if (!GetOverlappedResult(p.handle, &p.read, &got, FALSE))
            return lose(system_message(GetLastError()));
        ResetEvent(p.read.hEvent);
        if (got > 0) {
            uint32_t rate = machine_->uart(base_)->bit_rate();
            for (DWORD i = 0; i < got; i++) machine_->peer_arrived(base_, p.in[i], rate);
            continue;
        }
        if (!p.wait_pending) {
            p.wait_events = 0;
            if (WaitCommEvent(p.handle, &p.wait_events, &p.wait)) {
                ResetEvent(p.wait.hEvent);
                continue;
            }
            DWORD code = GetLastError();
            if (code != ERROR_IO_PENDING) return lose(system_message(code));
            p.wait_pending = true;
        }
        COMSTAT stat = {};
        DWORD errors = 0;
        if (!ClearCommError(p.handle, &errors, &stat)) return lose(system_message(GetLastError()));
        if (stat.cbInQue == 0) return;
    }
}

void ComLine::on_ready() {
    if (dead_ || !machine_) return;
    Port& p = *port_;
    follow_divisor();
    if (p.read_pending && HasOverlappedIoCompleted(&p.read)) {
        p.read_pending = false;
        DWORD got = 0;
        bool ok = GetOverlappedResult(p.handle, &p.read, &got, FALSE);
        ResetEvent(p.read.hEvent);
        if (!ok) return lose(system_message(GetLastError()));
        // A read that Wine held until something came ends with nothing when the tty has
        // hung up: the other end is gone.
        if (got == 0) return lose("the line was closed");
        uint32_t rate = machine_->uart(base_)->bit_rate();
        for (DWORD i = 0; i < got; i++) machine_->peer_arrived(base_, p.in[i], rate);
    }
    if (p.wait_pending && HasOverlappedIoCompleted(&p.wait)) {
        p.wait_pending = false;
        DWORD unused = 0;
        bool ok = GetOverlappedResult(p.handle, &p.wait, &unused, FALSE);
        ResetEvent(p.wait.hEvent);
        // A port that went away (a USB adapter pulled) ends its wait with an error.
        if (!ok) return lose(system_message(GetLastError()));
    }
    read_what_came();
    if (dead_) return;
    if (p.write_pending && HasOverlappedIoCompleted(&p.write)) {
        if (!write_done(false)) return;
        flush();
    }
}

// Whether the write in flight is done (waiting up to longest_write_ms for it when wait).
bool ComLine::write_done(bool wait) {
    Port& p = *port_;
    if (!p.write_pending) return true;
    if (wait && WaitForSingleObject(p.write.hEvent, longest_write_ms) != WAIT_OBJECT_0) {
        lose("the port takes no more characters");
        return false;
    }
    DWORD sent = 0;
    if (!GetOverlappedResult(p.handle, &p.write, &sent, FALSE)) {
        DWORD code = GetLastError();
        if (code == ERROR_IO_INCOMPLETE) return false;
        p.write_pending = false;
        lose(system_message(code));
        return false;
    }
    p.write_pending = false;
    ResetEvent(p.write.hEvent);
    written_ += sent;
    // A write cut short by its timeout: the driver took no more.
    if (sent < p.out_count) {
        lose("the port takes no more characters");
        return false;
    }
    return true;
}

void ComLine::start_write() {
    Port& p = *port_;
    memcpy(p.out, held_, held_count_);
    p.out_count = held_count_;
    held_count_ = 0;
    writes_++;
    if (WriteFile(p.handle, p.out, p.out_count, nullptr, &p.write)) {
        p.write_pending = true; // done already: write_done takes its count
        write_done(false);
        return;
    }
    DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING) {
        p.write_pending = true;
        return;
    }
    lose(system_message(code));
}

void ComLine::flush() {
    if (held_count_ == 0 || dead_ || port_->handle == INVALID_HANDLE_VALUE) return;
    // One write at a time: the next goes when the driver has taken the last.
    if (!write_done(held_count_ == sizeof held_)) return;
    start_write();
}

void ComLine::on_char_start(const vpc::LineChar& c) {
    follow_divisor();
    if (dead_ || port_->handle == INVALID_HANDLE_VALUE) return;
    held_[held_count_++] = c.byte;
    if (!batches() || held_count_ == sizeof held_) flush();
}

uint64_t ComLine::free_at(uint64_t now_ns) {
    if (dead_) return never; // nothing more goes out
    if (port_->handle == INVALID_HANDLE_VALUE || !queue_readable_) return 0;
    follow_divisor(); // the speed that the character will go at
    COMSTAT stat = {};
    DWORD errors = 0;
    if (!ClearCommError(port_->handle, &errors, &stat)) {
        lose(system_message(GetLastError()));
        return never;
    }
    // A driver cannot say whether its queue is a UART's or a USB adapter's, which counts the
    // transfer on its way to the chip too: the transfer is allowed for on every port.
    const uint64_t frame = vpc::frame_ns(rate_);
    const uint32_t in_flight = host::QueueHold::in_flight(frame);
    uint32_t queued = stat.cbOutQue + held_count_;
    queued = queued > in_flight ? queued - in_flight : 0;
    uint64_t until = hold_.hold_until(now_ns, queued, frame);
    // A queue that does not move: a wedged adapter, or a line held for good.
    if (hold_.stalled()) lose("the port takes no more characters");
    return until;
}

void ComLine::set_rate(uint32_t bit_rate) {
    Port& p = *port_;
    flush();
    if (batches() && before_speed_change_ && machine_) before_speed_change_(machine_->now_ns());
    // A character still leaving the port finishes at the old speed first.
    if (!write_done(true)) return;
    for (int i = 0; i < 20; i++) {
        COMSTAT stat = {};
        DWORD errors = 0;
        if (!ClearCommError(p.handle, &errors, &stat) || stat.cbOutQue == 0) break;
        Sleep(1);
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(p.handle, &dcb)) return lose(system_message(GetLastError()));
    dcb.BaudRate = bit_rate;
    if (!SetCommState(p.handle, &dcb))
        return lose("cannot set " + std::to_string(bit_rate) +
                    " bit/s: " + system_message(GetLastError()));
    rate_ = bit_rate;
}

void ComLine::follow_divisor() {
    if (dead_ || port_->handle == INVALID_HANDLE_VALUE || !machine_) return;
    vpc::Uart* uart = machine_->uart(base_);
    if (!uart || uart->divisor() == divisor_) return;
    divisor_ = uart->divisor();
    uint32_t rate = 115200 / (divisor_ ? divisor_ : 65536);
    if (rate == 0) rate = 1;
    if (rate != rate_) set_rate(rate);
    if (note_)
        note_("port " + name_ + ": divisor " + std::to_string(divisor_) + ", speed " +
              std::to_string(rate) + " bit/s");
}

void ComLine::lose(const std::string& reason) {
    if (dead_) return;
    dead_ = true;
    if (lost_) lost_(name_ + ": " + reason);
}

void ComLine::go_dead() {
    dead_ = true;
}

void ComLine::release() {
    if (machine_) machine_->attach_peer(base_, nullptr);
    machine_ = nullptr;
    Port& p = *port_;
    if (p.handle == INVALID_HANDLE_VALUE) return;
    // What the UART has started is on the line; nothing still queued goes after the end.
    bool was_dead = dead_;
    dead_ = false;
    if (!was_dead) {
        if (held_count_ > 0 && write_done(true)) start_write();
        write_done(true);
    }
    dead_ = true;
    PurgeComm(p.handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    SetCommMask(p.handle, 0); // ends a comm event's wait
    CancelIo(p.handle);
    DWORD unused = 0;
    // The operations own their buffers until they have ended.
    if (p.read_pending) GetOverlappedResult(p.handle, &p.read, &unused, TRUE);
    if (p.wait_pending) GetOverlappedResult(p.handle, &p.wait, &unused, TRUE);
    if (p.write_pending) GetOverlappedResult(p.handle, &p.write, &unused, TRUE);
    p.read_pending = p.wait_pending = p.write_pending = false;
    put_settings_back();
    restore_handle = INVALID_HANDLE_VALUE;
    CloseHandle(p.handle);
    p.handle = INVALID_HANDLE_VALUE;
}

} // namespace winhost
