#pragma once
#include <stdint.h>

namespace modem {

// One way the far end of the line can go wrong. Phase 1 is the resident firmware (first
// handshake, loader payload), phase 2 the loader (second handshake, code payload).
enum class FaultKind : uint8_t {
    none,
    // handshake
    no_wake_reply,
    silent_after_wake,
    no_probe_answer,
    probe_answer,
    probe_rate,
    no_ident,
    short_ident,
    wrong_platform,
    wrong_country,
    reserved_byte,
    wake_noise,
    rx_garble,
    rx_drop,
    tx_garble,
    tx_drop,
    // erase
    no_erase,
    silent_erase,
    erase_start_status,
    erase_status,
    erase_repeat,
    // payload and verdict
    payload_status,
    payload_garble,
    payload_drop,
    xoff_stuck,
    xoff_hold,
    verdict,
    no_verdict,
    late_verdict,
    slow_reset,
    // configuration commands
    config_silent,
    config_xoff,
    config_endless,
    config_late,
};

constexpr int fault_max_args = 3;

struct Fault {
    FaultKind kind = FaultKind::none;
    uint32_t args[fault_max_args] = {0, 0, 0};
};

struct FaultArg {
    const char* name;
    uint32_t default_value;
    uint32_t min;
    uint32_t max;
};

// How a fault is written after `fault=`: NAME[:arg[:arg[:arg]]], args by position.
struct FaultForm {
    FaultKind kind;
    const char* name;
    int arg_count;
    FaultArg args[fault_max_args];
    const char* summary;
};

const FaultForm* fault_forms();
int fault_form_count();
const FaultForm* find_fault_form(FaultKind kind);

// Argument `name` of `fault` (its default when the fault has no such argument: 0).
uint32_t fault_arg(const Fault& fault, const char* name);

} // namespace modem
