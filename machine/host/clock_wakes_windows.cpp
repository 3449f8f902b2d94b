// The console's input handle is signalled while it holds records of any kind; reading the
// keys takes them all, so the wait does not spin on a mouse move.
#include <windows.h>

#include "host/clock_wakes.h"
#include "host/signal_wake.h"

namespace host {

void watch_signal_wake(RealTimeClock& clock, std::function<void()> on_signal) {
    if (!signal_wake_handle()) return;
    clock.watch(signal_wake_handle(), [on_signal](short) {
        drain_signal_wake();
        on_signal();
    });
}

void watch_keyboard(RealTimeClock& clock, std::function<void()> on_key) {
    clock.watch(GetStdHandle(STD_INPUT_HANDLE), [on_key](short) { on_key(); });
}

void unwatch_keyboard(RealTimeClock& clock) {
    clock.unwatch(GetStdHandle(STD_INPUT_HANDLE));
}

} // namespace host
