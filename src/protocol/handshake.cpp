#include "protocol/handshake.h"

#include "build_settings.h"
#include "libc/text_output.h"
#include "platform/hardware.h"
#include "serial/port_settings.h"
#include "serial/serial_port.h"
#include "serial/tick_timers.h"
#include "status/modem_status.h"
#include "status/status_messages.h"

const uint8_t wake_sequence[wake_sequence_length] = {ZEP_WAKE_SEQUENCE_BYTES};
const uint16_t loader_phase_guard = ZEP_LOADER_PHASE_GUARD;
const uint16_t code_phase_guard = ZEP_CODE_PHASE_GUARD;

const int16_t accepted_platforms[2] = {13, 12};
const int16_t accepted_countries[3] = {4, 11, 17};

IdentReply ident_reply;
int16_t platform_ok = 0;
int16_t country_ok = 0;

namespace {

const uint16_t handshake_ticks = 180;
const uint16_t drain_ticks = 2;
const uint8_t probe_byte = 0x51;
const uint8_t probe_divisor = 6;
const uint8_t probe_answer_divisor = 12;
const uint8_t refusal_byte = 0x00;
const uint16_t refusal_leave_ticks = 2;

// Bytes of 0x80 and above are negative here and so never match a table entry.
bool in_table(uint8_t received, const int16_t* table, uint8_t entries) {
    int16_t value = static_cast<int8_t>(received);
    for (uint8_t i = 0; i < entries; i++)
        if (table[i] == value) return true;
    return false;
}

void wait_for_wake_reply() {
    while (response_timer != 0) {
        uint8_t b;
        if (!read_byte(b)) {
            cpu_idle();
        } else if (is_wake_reply(b)) {
            ident_reply.bytes[ident_wake_reply] = b;
            return;
        }
    }
}

bool probe_answered() {
    uint8_t b = 0;
    bool received = false;
    while (!(received = read_byte(b)) && response_timer != 0) cpu_idle();
    return received && b == probe_byte && response_timer != 0;
}

// Returns how many identification bytes came before the timer ran out.
uint8_t read_identification() {
    uint8_t count = 0;
    while (count < 4 && response_timer != 0) {
        uint8_t b;
        if (read_byte(b))
            ident_reply.bytes[ident_country + count++] = b;
        else
            cpu_idle();
    }
    return count;
}

// Stores one erase status in run_status; false when the modem stays silent for
// the whole bound. A 20 claims a verified download, which no erase can be: it
// ends the phase as an unexpected byte.
bool wait_for_erase_status() {
    response_timer = erase_wait_ticks;
    for (;;) {
        uint8_t b;
        if (read_byte(b)) {
            run_status = status_from_modem(b, modem_erase_status);
            return b != status_download_verified;
        }
        if (response_timer == 0) {
            run_status = status_not_responding;
            return false;
        }
        cpu_idle();
    }
}

} // namespace

StatusCode handshake(int16_t phase_code, int16_t phase_number) {
    for (uint8_t& b : ident_reply.bytes) b = 0;
    // Each handshake meets a modem that has just started, which holds back nothing: an
    // XOFF from before its restart, whose XON never came, must not keep the wake
    // sequence in the ring.
    tx_release();

    response_timer = handshake_ticks;
    for (uint8_t b : wake_sequence) (void)send_byte(b);
    wait_for_wake_reply();

    uint8_t run_divisor = PortSettings.divisor;
    PortSettings.divisor = probe_divisor;
    set_divisor();
    (void)send_byte(probe_byte);

    delay_timer = drain_ticks;
    while (delay_timer != 0) {
        uint8_t discarded;
        if (!read_byte(discarded)) cpu_idle();
    }

    PortSettings.divisor = probe_answer_divisor;
    set_divisor();
    if (!probe_answered()) {
        // The port stays at the probe-answer rate until it is closed.
        while (response_timer != 0) cpu_idle();
        return status_handshake_failed;
    }

    PortSettings.divisor = run_divisor;
    set_divisor();
    uint8_t ident_bytes = read_identification();

    // A short reply still counts for the run with the bytes it did bring; the
    // positions it left are 0, which no table holds.
    if (in_table(ident_reply.bytes[ident_platform], accepted_platforms, 2)) platform_ok = 1;
    uint8_t country = ident_reply.bytes[ident_country];
    if (country == 0xE2 || in_table(country, accepted_countries, 3)) country_ok = 1;

    if (ident_bytes < 4) {
        (void)send_byte(refusal_byte);
        return status_handshake_failed;
    }
    // An identification run refuses every modem, so that none erases; its status says
    // whether the modem would have been taken.
    if (machine_identify_only()) {
        (void)send_byte(refusal_byte);
        if (!platform_ok) return status_platform_refused;
        if (!country_ok) return status_country_refused;
        return ident_reply.bytes[ident_reserved] == 0 ? status_handshake_complete
                                                      : status_handshake_failed;
    }
    if (platform_ok && country_ok && ident_reply.bytes[ident_reserved] == 0) {
        uint16_t guard = phase_number == 2 ? code_phase_guard : loader_phase_guard;
        (void)send_byte(static_cast<uint8_t>(phase_code));
        (void)send_byte(static_cast<uint8_t>(guard & 0xFF));
        (void)send_byte(static_cast<uint8_t>(guard >> 8));
        return status_handshake_complete;
    }
    (void)send_byte(refusal_byte);
    if (!platform_ok) return status_platform_refused;
    if (!country_ok) return status_country_refused;
    return status_handshake_failed;
}

int16_t look_for_modem(int16_t phase_code, int16_t phase_number) {
    out_line("  Looking for modem...");
    run_status = handshake(phase_code, phase_number);
    if (machine_identify_only()) {
        // The refusal leaves whole before the port is closed: a character at the slowest
        // rate is well within the pause.
        delay_timer = refusal_leave_ticks;
        while (delay_timer != 0) cpu_idle();
        return 0;
    }
    if (run_status != status_handshake_complete) return 0;

    if (!wait_for_erase_status()) return 0;
    if (verbose) report_status(run_status);

    if (!wait_for_erase_status()) return 0;
    return run_status == status_erased ? 1 : 0;
}

void handshake_state_init() {
    for (uint8_t& b : ident_reply.bytes) b = 0;
    platform_ok = 0;
    country_ok = 0;
}
