#include "protocol/config_script.h"

#include "libc/text_output.h"
#include "platform/hardware.h"
#include "protocol/script_file.h"
#include "serial/serial_port.h"
#include "serial/tick_timers.h"

namespace {

const uint16_t line_buffer_size = 80;
const uint16_t script_ticks = 252;
const uint16_t reset_pause_ticks = 72;
const uint16_t line_ticks = 180;
const uint16_t first_reply_ticks = 9;
const uint16_t reply_gap_ticks = 18;

// Queues one character; when more than ten wait, lets the ring drain first.
void send_command_byte(uint8_t c) {
    if (send_byte(c) != 0) return;
    while (tx_pending() != 0 && response_timer != 0) {
        tx_kick();
        cpu_idle();
    }
}

// The line's characters, its line feed replaced by (or else followed by) a
// carriage return. The carriage return is sent on its own, so a full buffer
// never needs a byte more.
void send_command(const char* line) {
    for (const char* p = line; *p && *p != '\n'; p++) {
        if (response_timer == 0) return;
        send_command_byte(static_cast<uint8_t>(*p));
    }
    if (response_timer == 0) return;
    send_command_byte('\r');
}

// Writes what the modem answers; last_echoed keeps the last character written.
void echo_reply(char& last_echoed) {
    idle_timer = first_reply_ticks;
    while (response_timer != 0) {
        uint8_t b;
        while (idle_timer != 0 && read_byte(b)) {
            last_echoed = static_cast<char>(b);
            out_char(last_echoed);
            idle_timer = reply_gap_ticks;
            response_timer = line_ticks;
        }
        if (idle_timer == 0) {
            response_timer = line_ticks;
            return;
        }
        cpu_idle();
    }
}

} // namespace

void run_config_script() {
    if (!script_open("nvx.cfg")) return;
    out_line("\nWAITING FOR MODEM TO RESET...");
    response_timer = script_ticks;
    delay_timer = reset_pause_ticks;
    while (delay_timer != 0) cpu_idle();
    out_line("Now running configuration file...\n");

    char line[line_buffer_size];
    char last_echoed = '\n';
    while (response_timer != 0) {
        if (!script_read_line(line, line_buffer_size)) break;
        send_command(line);
        echo_reply(last_echoed);
    }
    // The run's final message follows on a line of its own, whatever the modem's
    // last answer ended with.
    if (last_echoed != '\n') out_char('\n');
    script_close();
}
