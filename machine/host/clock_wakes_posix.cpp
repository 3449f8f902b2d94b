/*
 * Connects the signal wake's descriptor and standard input to the clock's watches, so that either
 * becoming readable runs the host's callback.
 */
#include <poll.h>
#include <unistd.h>

#include "host/clock_wakes.h"
#include "host/signal_wake.h"

namespace host {

void watch_signal_wake(RealTimeClock& clock, std::function<void()> on_signal) {
    clock.watch(signal_wake_fd(), POLLIN, [on_signal](short) {
        drain_signal_wake();
        on_signal();
    });
}

void watch_keyboard(RealTimeClock& clock, std::function<void()> on_key) {
    // Nothing is read here; taking the key is left to on_key.
    clock.watch(STDIN_FILENO, POLLIN, [on_key](short) { on_key(); });
}

void unwatch_keyboard(RealTimeClock& clock) {
    clock.unwatch(STDIN_FILENO);
}

} // namespace host
