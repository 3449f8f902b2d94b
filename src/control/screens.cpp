/*
 * Shows the operator two things: the port settings with a yes-or-no question, and a title screen.
 * The question goes through the standard output routines, while the title screen is drawn straight
 * on the console with colours. Both take their keys from read_whole_key. The answer comes back as
 * a status, which run_download uses to start the download or end the run.
 */
#include "control/screens.h"

#include "libc/text_output.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/hardware.h"
#include "serial/port_settings.h"

const char* const rights_notice = "Copyright (C) 2026 the ZEP developers. All rights reserved.";

namespace {

const uint8_t custom_port = 5;
const uint8_t black = 0;

struct TitleLine {
    uint8_t row;
    uint8_t column;
    uint8_t attribute;
    const char* text;
};

// Row and column count from 1, as console_goto expects, though it takes the column first. The key
// prompt stands last so that the cursor rests behind it.
const TitleLine title_lines[] = {
    {1, 20, 0x5B, "Norvane Modem Software Downloader"},
    {2, 33, 0x4F, " Version 1.00 "},
    {4, 8, 0x0F, rights_notice},
    {7, 8, 0x0E, "ZEP checks, wakes and flashes Norvane modems over one serial line."},
    {9, 8, 0x02, "One core: the DOS program, the Linux program and the simulated PC."},
    {11, 8, 0x0C, "Written and tested by the ZEP engineering team."},
    {25, 2, 0x0F, "Hit any key..."},
};

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A key without echo; an extended key (0, then its scan code) reads as 0, so a
// scan code that happens to equal a letter is never taken for one.
char read_whole_key() {
    uint8_t key = dos_read_key();
    if (key == 0) (void)dos_read_key();
    return static_cast<char>(key);
}

void answer(char letter) {
    console_write_char(letter);
    out_text("\n");
}

} // namespace

StatusCode confirm_settings() {
    out_printf("\n\nCurrent Settings :\n\n");
    if (PortSettings.com_port == custom_port)
        out_printf("  COM Port   : CUSTOM\n");
    else
        out_printf("  COM Port   :%2d\n", PortSettings.com_port);
    out_printf("  IRQ Number :%2d\n", PortSettings.irq);
    out_printf("  Base Addr  : 0x%3X\n", PortSettings.base_address);
    // The rate is kept in hundreds so that 115200 fits 16 bits as 1152. It is widened before the
    // multiplication, which would overflow a 16-bit int.
    out_printf("  Bit Rate   : %ld bps\n\n", static_cast<long>(PortSettings.rate_hundreds) * 100);
    out_printf("DOWNLOAD USING THESE SETTINGS? (Y/N) : ");
    // There is no default answer: any key but Y or N, in either case, is dropped without echo and
    // the wait goes on.
    for (;;) {
        char key = upper(read_whole_key());
        if (key == 'N') {
            answer(key);
            return status_declined;
        }
        if (key == 'Y') {
            answer(key);
            return status_go_ahead;
        }
    }
}

StatusCode show_title_screen(const char* text) {
    const char* name = "NVX";
    // Testing for the terminator first keeps a short argument such as /N from being read past its
    // end. It returns before anything is drawn, and characters after the third are not looked at.
    for (uint8_t i = 0; i < 3; i++)
        if (text[i] == '\0' || upper(text[i]) != name[i]) return status_shown_only;

    console_set_background(black);
    console_clear();
    for (const TitleLine& line : title_lines) {
        console_goto(line.column, line.row);
        console_set_attribute(line.attribute);
        console_write(line.text);
    }
    while (!dos_key_available()) cpu_idle();
    (void)read_whole_key();
    // The mode goes back before the clear, because console_clear fills with the current attribute.
    console_previous_mode();
    console_clear();
    return status_shown_only;
}
