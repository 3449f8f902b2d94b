/*
 * Keeps the earliest faults, latches the stuck state and announces tracing changes.
 */
#include "vpc/diagnostics.h"

namespace vpc {

namespace {
const size_t max_faults = 100;
} // namespace

void Diagnostics::fault(const std::string& what) {
    if (faults_.size() < max_faults) faults_.push_back(what);
}

void Diagnostics::set_stuck(const std::string& why, bool on_key) {
    // The first call's reason and on_key stand.
    if (!stuck_) {
        fault(why);
        stuck_why_ = why;
        stuck_on_key_ = on_key;
    }
    stuck_ = true;
}

void Diagnostics::set_tracing(bool on) {
    tracing_ = on;
    // Called after the store, so the listener reads the new tracing() value.
    if (tracing_listener_) tracing_listener_();
}

} // namespace vpc
