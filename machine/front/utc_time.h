// The wall clock's time of day, as a report gives it.
#pragma once
#include <string>

namespace front {

// Now in UTC, ISO 8601 to the millisecond: "2026-12-25T22:38:17.123Z".
std::string utc_now();

} // namespace front
