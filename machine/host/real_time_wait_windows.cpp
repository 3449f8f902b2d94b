// The real-time clock's host part on Windows: QueryPerformanceCounter, and waits on the
// watched handles that a waitable timer ends. A high-resolution timer where the system has
// one; else an ordinary timer with the system's timer period at 1 ms while the clock lives.
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include "host/real_time_clock.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace host {

struct RealTimeClock::Waiter {
    HANDLE timer = nullptr;
    bool coarse = false;
};

namespace {

// Due in ns from now; false when the timer cannot be set (the wait then takes no timer).
bool arm(HANDLE timer, uint64_t ns) {
    if (!timer) return false;
    LARGE_INTEGER due;
    // Negative: relative, in units of 100 ns; at least one unit.
    due.QuadPart = -static_cast<LONGLONG>(ns / 100 > 0 ? ns / 100 : 1);
    return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != 0;
}

DWORD whole_ms(uint64_t ns) {
    uint64_t ms = (ns + 999'999) / 1'000'000;
    return ms > 0xFFFFFFF0ULL ? 0xFFFFFFF0UL : static_cast<DWORD>(ms);
}

} // namespace

RealTimeClock::Waiter* RealTimeClock::make_waiter() {
    Waiter* waiter = new Waiter;
    waiter->timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                           TIMER_ALL_ACCESS);
    if (!waiter->timer) {
        waiter->timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        waiter->coarse = timeBeginPeriod(1) == 0;
    }
    return waiter;
}

RealTimeClock::~RealTimeClock() {
    if (waiter_->timer) CloseHandle(waiter_->timer);
    if (waiter_->coarse) timeEndPeriod(1);
    delete waiter_;
}

uint64_t RealTimeClock::monotonic_ns() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    uint64_t f = static_cast<uint64_t>(frequency.QuadPart);
    uint64_t c = static_cast<uint64_t>(count.QuadPart);
    return c / f * 1'000'000'000ULL + c % f * 1'000'000'000ULL / f;
}

void RealTimeClock::sleep_ns(uint64_t ns) {
    if (arm(waiter_->timer, ns))
        WaitForSingleObject(waiter_->timer, INFINITE);
    else
        Sleep(whole_ms(ns));
}

void RealTimeClock::look(uint64_t timeout_ns) {
    HANDLE handles[most_watches + 1];
    DWORD count = 0;
    for (const Watch& w : watches_) handles[count++] = reinterpret_cast<HANDLE>(w.id);
    DWORD got = WAIT_TIMEOUT;
    if (timeout_ns == 0) {
        if (count > 0) got = WaitForMultipleObjects(count, handles, FALSE, 0);
    } else if (arm(waiter_->timer, timeout_ns)) {
        handles[count] = waiter_->timer;
        got = WaitForMultipleObjects(count + 1, handles, FALSE, INFINITE);
        CancelWaitableTimer(waiter_->timer);
    } else if (count > 0) {
        got = WaitForMultipleObjects(count, handles, FALSE, whole_ms(timeout_ns));
    } else {
        Sleep(whole_ms(timeout_ns));
    }
    // The wait names the first handle that was signalled; the others are asked one by one
    // (an auto-reset event that answers is taken, and so is counted ready here).
    for (DWORD i = 0; i < count; i++) {
        bool first = got >= WAIT_OBJECT_0 && got - WAIT_OBJECT_0 == i;
        DWORD now = first ? WAIT_OBJECT_0 : WaitForSingleObject(handles[i], 0);
        watches_[i].ready = now == WAIT_TIMEOUT ? 0 : 1; // a failed wait too: let its owner see
    }
}

} // namespace host
