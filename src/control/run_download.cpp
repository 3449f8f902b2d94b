#include "control/run_download.h"

#include "control/screens.h"
#include "control/switches.h"
#include "libc/text_output.h"
#include "payload/crc.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/hardware.h"
#include "protocol/config_script.h"
#include "protocol/handshake.h"
#include "protocol/payload_transmit.h"
#include "serial/critical_error.h"
#include "serial/keyboard_lock.h"
#include "serial/serial_port.h"
#include "serial/tick_timers.h"
#include "status/status_messages.h"

namespace {

const uint16_t settle_ticks = 12;

void run_phase_chain() {
    if (look_for_modem(2, 1) != 1) return;
    if (transmit_loader() != 1) return;
    if (wait_for_reset() != 1) return;
    if (look_for_modem(4, 2) != 1) return;
    (void)transmit_code();
}

void download() {
    keyboard_lock();
    port_open();
    // The tick hook that port_open installs is what counts this down.
    idle_timer = settle_ticks;
    while (idle_timer != 0) cpu_idle();

    run_phase_chain();

    if (verbose) {
        out_line("");
        console_cursor_normal();
    }
    if (run_status == status_download_verified) run_config_script();
    port_close();
    keyboard_unlock();
}

// 0 is a verified download and nothing else: a status whose low eight bits are 0
// exits with 31, the number its fallback line shows.
int exit_code(StatusCode status) {
    if (status == status_download_verified) return 0;
    int low_bits = status & 0xFF;
    return low_bits == 0 ? status_unknown_message : low_bits;
}

} // namespace

int on_ctrl_break() {
    while (dos_key_available()) (void)dos_read_key();
    return 1;
}

int run_download(int argument_count, const char* const* arguments) {
    // Off for the run, and back as the operator had it (BREAK ON or OFF) at every way out.
    const bool break_checking_found = dos_break_checking();
    dos_set_break_checking(false);
    dos_install_break_handler(on_ctrl_break);
    critical_error_hook();

    bool status_shown = false;
    for (int i = 1; i < argument_count; i++) {
        run_status = parse_switch(arguments[i]);
        if (run_status != status_carry_on) {
            report_status(run_status);
            status_shown = true;
            break;
        }
    }

    if (verbose && run_status == status_carry_on) {
        out_line("\nNorvane Modem Software Downloader");
        out_line(rights_notice);
        out_line("\nValidation sequence started...");
    }
    if (check_image() != expected_crc) {
        run_status = status_code_corrupted;
        report_status(status_code_corrupted);
        critical_error_unhook();
        dos_set_break_checking(break_checking_found);
        return status_code_corrupted;
    }
    if (verbose && run_status == status_carry_on) out_line("Validation sequence passed!");

    // An identification writes nothing to the modem: no confirmation.
    if (run_status == status_carry_on)
        run_status = (verbose && !no_prompt && !machine_identify_only()) ? confirm_settings()
                                                                         : status_go_ahead;
    if (run_status == status_go_ahead) download();

    if (!status_shown) report_status(run_status);
    critical_error_unhook();
    dos_set_break_checking(break_checking_found);
    return exit_code(run_status);
}
