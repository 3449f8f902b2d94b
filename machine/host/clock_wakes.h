// What ends the real-time clock's waits for the operator's console: a signal the host
// handles, and a key at the terminal.
#pragma once
#include <functional>

#include "host/real_time_clock.h"

namespace host {

// on_signal runs with the wake already drained.
void watch_signal_wake(RealTimeClock& clock, std::function<void()> on_signal);
void watch_keyboard(RealTimeClock& clock, std::function<void()> on_key);
void unwatch_keyboard(RealTimeClock& clock);

} // namespace host
