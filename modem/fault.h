#pragma once
#include <stdint.h>

namespace modem {

// One way the far end of the line can go wrong. Phase 1 is the resident firmware (first
// handshake, loader payload), phase 2 the loader (second handshake, code payload), phase 3
// the modem code (configuration commands). The line faults (rx_ for the PC's characters,
// tx_ for the modem's, payload_garble/drop, wake_noise, xoff_storm and modem_restart) are done
// by the line, not by the modem (modem/line_faults.h).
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
    // line faults
    rx_garble,
    rx_drop,
    rx_dup,
    rx_rate,
    rx_delay,
    tx_garble,
    tx_drop,
    tx_dup,
    tx_rate,
    tx_delay,
    xoff_storm,
    rx_silence,
    tx_silence,
    modem_restart, // done by the line's end: the modem is started afresh
    // erase
    no_erase,
    silent_erase,
    erase_start_status,
    erase_status,
    erase_repeat,
    // payload and verdict
    payload_status,
    payload_garble, // a line fault counted from the start of the payload
    payload_drop,   // likewise
    xoff_stuck,
    xoff_hold,
    early_status, // timed from the moment the payload's last byte is due
    late_status,  // timed from the moment it arrived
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

// Several may be set at once; each applies.
constexpr int faults_max = 32;

struct Fault {
    FaultKind kind = FaultKind::none;
    uint32_t args[fault_max_args] = {0, 0, 0};
    bool moment_in_ms = false; // the moment argument was written as `Nms`, not as a count
};

enum class ArgForm : uint8_t {
    number,
    byte, // a byte on the line, shown in hex
    // A moment on the line: the n-th character, or `Nms` for the first character that ends
    // at least N milliseconds after the start the fault counts from.
    moment,
};

struct FaultArg {
    const char* name;
    uint32_t default_value;
    uint32_t min;
    uint32_t max;
    ArgForm form = ArgForm::number;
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
