/*
 * Describes the faults a simulated modem or its line can be told to commit, and reads a fault's
 * arguments by name. Each table row ties a kind to its name, its argument list and a sentence on
 * its effect; fault_forms and fault_form_count hand out the whole table, while find_fault_form
 * picks one row by kind. fault_arg joins the two halves: the row gives the position of a named
 * argument, and the Fault holds the value at that same position. The table is constant and no
 * state is kept, so the calls need no order.
 */
#include "modem/fault.h"

#include <cstring>

namespace modem {
namespace {

constexpr uint32_t any = 0xFFFFFFFF;
// For faults tied to one of the two payload phases; unlike line_phase below, it cannot reach phase
// 3.
constexpr FaultArg phase{"phase", 1, 1, 2};
// Counts payload bytes, and has no moment form, unlike at_char, which shares the name "at".
constexpr FaultArg at_byte{"at", 1000, 1, any};
// Line faults count the characters of their direction from the start of their phase.
constexpr FaultArg line_phase{"phase", 1, 1, 3};
// The moment form goes with positions that can also be given as a time, the "at Nms" in the texts
// of xoff_storm and modem_restart.
constexpr FaultArg line_char{"char", 3, 1, any, ArgForm::moment};
// Counted from 1 over what the modem sends, so char 3 in phase 1 is the first identification byte,
// after the wake reply and the probe answer.
constexpr FaultArg tx_char{"char", 1, 1, any, ArgForm::moment};
constexpr FaultArg at_char{"at", 1000, 1, any, ArgForm::moment}; // from the start of the payload
// The mask starts at 1 because XOR with 0 would leave the character as it was. With 0xA5 a 20
// (0x14) arrives as 0xB1.
constexpr FaultArg garble_mask{"mask", 0xA5, 1, 255,
                               ArgForm::byte}; // 0xA5: never the byte that was sent

// The number after the name must equal the count of arguments listed, for fault_arg searches just
// that many. The order of the arguments matters too: it fixes which slot of Fault::args holds
// which value, so swapping two here changes the meaning of values already stored by position. The
// order of the rows does not matter to find_fault_form, which compares kinds.
const FaultForm forms[] = {
    {FaultKind::no_wake_reply, "no_wake_reply", 1, {phase}, "never answers the wake sequence"},
    {FaultKind::silent_after_wake,
     "silent_after_wake",
     1,
     {phase},
     "sends the wake reply, then ignores everything"},
    {FaultKind::no_probe_answer, "no_probe_answer", 1, {phase}, "does not answer the probe"},
    {FaultKind::probe_answer,
     "probe_answer",
     2,
     {{"byte", 0x52, 0, 255, ArgForm::byte}, phase},
     "answers the probe with another byte"},
    {FaultKind::probe_rate,
     "probe_rate",
     2,
     {{"rate", 19200, 300, 115200}, phase},
     "answers the probe at another bit rate"},
    {FaultKind::no_ident, "no_ident", 1, {phase}, "sends no identification"},
    {FaultKind::short_ident,
     "short_ident",
     2,
     {{"bytes", 2, 0, 3}, phase},
     "sends only the first bytes of the identification"},
    {FaultKind::wrong_platform,
     "wrong_platform",
     2,
     {{"platform", 14, 0, 255}, phase},
     "identifies with another platform"},
    {FaultKind::wrong_country,
     "wrong_country",
     2,
     {{"country", 5, 0, 255}, phase},
     "identifies with another country"},
    {FaultKind::reserved_byte,
     "reserved_byte",
     2,
     {{"value", 1, 0, 255}, phase},
     "sends a non-zero reserved identification byte"},
    {FaultKind::wake_noise,
     "wake_noise",
     2,
     {{"bytes", 3, 1, 64}, phase},
     "sends line noise before the wake reply"},
    {FaultKind::rx_garble,
     "rx_garble",
     3,
     {line_char, line_phase, garble_mask},
     "garbles the n-th character from the PC in the phase (XOR with mask)"},
    {FaultKind::rx_drop,
     "rx_drop",
     2,
     {line_char, line_phase},
     "loses the n-th character from the PC in the phase"},
    {FaultKind::rx_dup,
     "rx_dup",
     2,
     {line_char, line_phase},
     "the n-th character from the PC in the phase arrives twice"},
    {FaultKind::rx_rate,
     "rx_rate",
     3,
     {{"rate", 19200, 300, 115200}, line_char, line_phase},
     "the n-th character from the PC in the phase comes at this bit rate"},
    {FaultKind::rx_delay,
     "rx_delay",
     3,
     {{"ms", 3000, 1, any}, line_char, line_phase},
     "the line holds the n-th character from the PC in the phase ms, those behind it too"},
    {FaultKind::tx_garble,
     "tx_garble",
     3,
     {tx_char, line_phase, garble_mask},
     "garbles the n-th character the modem sends in the phase (1 wake reply, 2 probe answer,"
     " 3-6 ident, 7-8 erase statuses)"},
    {FaultKind::tx_drop,
     "tx_drop",
     2,
     {tx_char, line_phase},
     "loses the n-th character the modem sends in the phase"},
    {FaultKind::tx_dup,
     "tx_dup",
     2,
     {tx_char, line_phase},
     "the n-th character the modem sends in the phase arrives twice"},
    {FaultKind::tx_rate,
     "tx_rate",
     3,
     {{"rate", 9600, 300, 115200}, tx_char, line_phase},
     "the n-th character the modem sends in the phase goes at this bit rate"},
    {FaultKind::tx_delay,
     "tx_delay",
     3,
     {{"ms", 3000, 1, any}, tx_char, line_phase},
     "the line holds the n-th character the modem sends in the phase ms, those behind it too"},
    {FaultKind::xoff_storm,
     "xoff_storm",
     3,
     {{"bytes", 64, 2, 4096}, tx_char, line_phase},
     "before the n-th character the modem sends in the phase (or at Nms), the line carries bytes"
     " flow-control characters to the PC: XOFFs, then XOFF and XON by turns, XON last"},
    {FaultKind::rx_silence,
     "rx_silence",
     2,
     {line_char, line_phase},
     "from the n-th character from the PC in the phase on, the modem hears nothing, to the end"},
    {FaultKind::tx_silence,
     "tx_silence",
     2,
     {tx_char, line_phase},
     "from the n-th character the modem sends in the phase on, the PC hears nothing, to the end"},
    {FaultKind::modem_restart,
     "modem_restart",
     3,
     {line_char, line_phase, {"ms", 1000, 0, 60000}},
     "the modem restarts as at power-on at the n-th character from the PC in the phase (or at"
     " Nms), deaf for ms"},
    {FaultKind::no_erase, "no_erase", 1, {phase}, "accepts the phase command, then says nothing"},
    {FaultKind::silent_erase, "silent_erase", 1, {phase}, "sends 21, then never finishes"},
    {FaultKind::erase_start_status,
     "erase_start_status",
     2,
     {{"status", 20, 0, 255}, phase},
     "begins the erase with this status in place of 21"},
    {FaultKind::erase_status,
     "erase_status",
     2,
     {{"status", 27, 0, 255}, phase},
     "ends the erase with this status in place of 22"},
    {FaultKind::erase_repeat,
     "erase_repeat",
     1,
     {phase},
     "sends 22 a second time shortly after the erase"},
    {FaultKind::payload_status,
     "payload_status",
     3,
     {{"status", 28, 0, 255}, at_byte, phase},
     "sends this status after payload byte n and stops taking the payload"},
    {FaultKind::payload_garble,
     "payload_garble",
     2,
     {at_char, phase},
     "garbles payload byte n on the line"},
    {FaultKind::payload_drop,
     "payload_drop",
     2,
     {at_char, phase},
     "loses payload byte n on the line"},
    {FaultKind::xoff_stuck,
     "xoff_stuck",
     2,
     {at_byte, phase},
     "sends XOFF after payload byte n and never lifts it"},
    {FaultKind::xoff_hold,
     "xoff_hold",
     3,
     {{"ms", 5000, 0, any}, at_byte, phase},
     "sends XOFF after payload byte n and lifts it after ms"},
    {FaultKind::verdict,
     "verdict",
     2,
     {{"byte", 25, 0, 255}, phase},
     "sends this byte as the verdict"},
    {FaultKind::no_verdict, "no_verdict", 1, {phase}, "sends no verdict"},
    {FaultKind::late_verdict,
     "late_verdict",
     2,
     {{"ms", 7000, 0, any}, phase},
     "sends the verdict this long after the writes end"},
    {FaultKind::slow_reset,
     "slow_reset",
     1,
     {{"ms", 2000, 0, any}},
     "restarts on the loader this slowly"},
    {FaultKind::config_silent, "config_silent", 0, {}, "answers no configuration command"},
    {FaultKind::config_xoff,
     "config_xoff",
     0,
     {},
     "sends XOFF at the first configuration character and never lifts it"},
    {FaultKind::config_endless,
     "config_endless",
     1,
     {{"ms", 15000, 0, any}},
     "keeps replying to the first command for ms, a character every 100 ms"},
    {FaultKind::config_late,
     "config_late",
     1,
     {{"ms", 1000, 0, any}},
     "begins each reply this late"},
};

} // namespace

// The table has no end marker, so a caller walking it needs fault_form_count. It lives as long as
// the program, and so do pointers to its rows.
const FaultForm* fault_forms() {
    return forms;
}
// Taken from the array's size, so a new row is counted without a change here.
int fault_form_count() {
    return static_cast<int>(sizeof forms / sizeof forms[0]);
}

// Null when no row has the kind; callers must check before using the result.
const FaultForm* find_fault_form(FaultKind kind) {
    for (const FaultForm& form : forms)
        if (form.kind == kind) return &form;
    return nullptr;
}

// The same name can sit in different slots. "phase" is slot 1 for rx_garble but slot 2 for
// payload_status, so looking it up through the row spares callers from knowing the layout.
uint32_t fault_arg(const Fault& fault, const char* name) {
    const FaultForm* form = find_fault_form(fault.kind);
    if (!form) return 0;
    for (int i = 0; i < form->arg_count; ++i)
        if (std::strcmp(form->args[i].name, name) == 0) return fault.args[i];
    // A name the kind does not have also gives 0, as "phase" does for slow_reset. Since 0 is a
    // valid value for some arguments, such as the bytes of short_ident, the result alone does not
    // tell the two apart.
    return 0;
}

} // namespace modem
