#include "protocol/payload_transmit.h"

#include "libc/text_output.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/hardware.h"
#include "serial/fine_clock.h"
#include "serial/serial_port.h"
#include "serial/tick_timers.h"
#include "status/modem_status.h"

namespace {

const uint16_t drain_wait_ticks = 180;
const uint16_t verdict_wait_ticks = 108;
const uint16_t reset_pause_ticks = 23;
const uint8_t row_character = 0xB0;
const uint8_t block_character = 0xDB;
const int16_t keep_sending = -1;

// Queues one payload byte; returns keep_sending, or the status that ends the phase.
int16_t send_payload_byte(uint8_t b) {
    uint8_t received;
    if (tx_put(b)) {
        response_timer = drain_wait_ticks;
        for (;;) {
            if (response_timer == 0) return status_not_responding;
            if (rx_get(received)) {
                // A 0 ends the loop as if the payload were complete.
                if (received == 0) return zero_while_draining;
                // Only the modem's errors count here: a 20 before the payload is out
                // cannot be a verdict on it.
                return status_from_modem(received, modem_payload_status);
            }
            tx_kick();
            if (tx_pending() == 0) return keep_sending;
            cpu_idle();
        }
    }
    tx_kick();
    if (rx_get(received)) return status_from_modem(received, modem_payload_status);
    return keep_sending;
}

// A 20 is believed only after the whole payload was queued and the modem can have had all
// of it: a reply that finished arriving less than a character after the last byte's stop bit
// left began before the modem had that byte, so it is an unexpected byte. The stop bit leaves
// a character after the transmitter emptied; from then the wait reads the fine clock on every
// turn instead of idling (it is exact only while read often) until it finds the line quiet a
// character past the stop bit. Only a byte seen after that is a reply in time: the moment a
// byte is read tells only that it came before.
const int32_t characters_to_a_reply = 2;

void verdict_wait(bool payload_whole) {
    response_timer = verdict_wait_ticks;
    uint8_t b = 0;
    bool in_time = false;
    // The rate stays as it is through the wait: one division, not one a turn.
    const int32_t reply_clocks =
        characters_to_a_reply * static_cast<int32_t>(fine_clocks_per_character());
    while (!read_byte(b) && response_timer != 0) {
        FineTime emptied;
        if (!in_time && tx_emptied_since_last_byte(emptied))
            in_time = quiet_for(emptied, reply_clocks);
        else
            cpu_idle();
    }
    run_status = status_from_modem(b, modem_verdict);
    if (response_timer == 0)
        run_status = status_not_responding;
    else if (b == status_download_verified && !(payload_whole && in_time))
        run_status = status_unexpected_byte;
}

// What a send loop's result leaves in run_status, with the verdict wait where the loop
// ran to its end.
void finish_phase(uint16_t sent, const char* calculating_line) {
    if (sent != payload_queued && sent != zero_while_draining) {
        run_status = static_cast<StatusCode>(sent);
        return;
    }
    if (verbose) out_line(calculating_line);
    verdict_wait(sent == payload_queued);
}

void show_empty_progress_row() {
    out_text("  ");
    for (uint8_t i = 0; i < progress_positions; i++) out_char(static_cast<char>(row_character));
    for (uint8_t i = 0; i < progress_positions; i++) out_char('\b');
}

} // namespace

uint16_t send_loader_image() {
    for (uint16_t i = 0; i < loader_image_length; i++) {
        int16_t outcome = send_payload_byte(LoaderImage[i]);
        if (outcome != keep_sending) return static_cast<uint16_t>(outcome);
    }
    return 0;
}

uint16_t send_code_image() {
    uint16_t progress_count = 0;
    for (uint16_t piece = 0; piece < image_piece_count; piece++) {
        PayloadLocation start = CodeImage[piece].start;
        uint16_t length = CodeImage[piece].length;
        for (uint16_t i = 0; i < length; i++) {
            uint8_t b = payload_byte(start, i);
            if (++progress_count == progress_step) {
                progress_count = 0;
                if (verbose) dos_direct_output(block_character);
            }
            int16_t outcome = send_payload_byte(b);
            if (outcome != keep_sending) return static_cast<uint16_t>(outcome);
        }
    }
    return 0;
}

int16_t transmit_loader() {
    if (verbose) {
        out_line("  Transmitting Loader...");
        console_cursor_hidden();
    }
    honour_xon_xoff = 1;
    finish_phase(send_loader_image(), "  Modem Calculating CRC...");
    honour_xon_xoff = 0;
    return run_status == status_download_verified ? 1 : 0;
}

int16_t wait_for_reset() {
    response_timer = reset_pause_ticks;
    out_line("  Waiting for modem to reset...");
    while (response_timer != 0) cpu_idle();
    return 1;
}

int16_t transmit_code() {
    if (verbose) {
        out_line("  Transmitting Modem Code...");
        console_cursor_hidden();
        show_empty_progress_row();
    }
    // Left set: the configuration script runs with flow control too.
    honour_xon_xoff = 1;
    finish_phase(send_code_image(), "\n  Modem Calculating CRC...");
    return run_status == status_download_verified ? 1 : 0;
}
