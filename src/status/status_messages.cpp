/*
 * Turns a status code into its console text. One table gives each listed code a text and the kind
 * of value its format takes. report_status prints from that table, while status_message_text hands
 * out the same text and value without printing, so the two have to choose alike. A code without an
 * entry falls to one shared error line. The usage text is a second table, printed alone or after
 * the message of a declined download.
 */
#include "status/status_messages.h"

#include "libc/text_output.h"

namespace {

// A format takes the code, or for an unexpected byte the byte itself.
enum MessageKind : uint8_t { plain_line, format_with_code, format_with_modem_byte };

// The kind decides both how the text is written and which value goes with it, so a text with a %
// conversion needs one of the two format kinds.
struct StatusMessage {
    StatusCode code;
    MessageKind kind;
    const char* text;
};

// The first match wins, so a second entry for a code would never be reached. Codes 2, 17, 19 and
// 31 have no entry and get fallback_line. Entry 32 spells out its own number because its one
// argument is the modem's byte.
const StatusMessage status_messages[] = {
    {1, plain_line, "Download Aborted by User"},
    {3, plain_line, " OK"},
    {4, format_with_code, "  ERROR(%02d) Unknown parameter in command line\n"},
    {5, format_with_code, "  ERROR(%02d) Non Hexidecimal number\n"},
    {6, format_with_code, "  ERROR(%02d) Syntax error in /A\n"},
    {7, format_with_code, "  ERROR(%02d) Unsupported bit rate\n"},
    {8, format_with_code, "  ERROR(%02d) Syntax error in /B\n"},
    {9, format_with_code, "  ERROR(%02d) Unsupported COM port\n"},
    {10, format_with_code, "  ERROR(%02d) Syntax error in /C\n"},
    {11, format_with_code, "  ERROR(%02d) Unsupported IRQ number\n"},
    {12, format_with_code, "  ERROR(%02d) Syntax error in /I\n"},
    {13, format_with_code, "  ERROR(%02d) Modem not responding\n"},
    {14, plain_line, "  Handshake complete"},
    {15, format_with_code, "  ERROR(%02d) Handshake failed\n"},
    {16, format_with_code, "  ERROR(%02d) Modem platform not compatible with ZEP\n"},
    {18, format_with_code, "  ERROR(%02d) Modem target country not compatible with ZEP\n"},
    {20, plain_line, "  Modem reports successful download!"},
    {21, plain_line, "  Erasing *FLASH* memory"},
    {22, plain_line, "  Erasure complete!"},
    {23, plain_line, "  Looking for modem"},
    {24, format_with_code, "  ERROR(%02d) Modem reports bad line checksum\n"},
    {25, format_with_code, "  ERROR(%02d) Modem reports bad CRC\n"},
    {26, format_with_code, "  ERROR(%02d) Modem reports inter-gap timeout\n"},
    {27, format_with_code, "  ERROR(%02d) Modem reports block erase error\n"},
    {28, format_with_code, "  ERROR(%02d) Modem reports write error\n"},
    {29, format_with_code, "  ERROR(%02d) Modem reports bad programming voltage\n"},
    {30, format_with_code, "  ERROR(%02d) Modem code is corrupted\nProgram terminated\n"},
    {32, format_with_modem_byte, "  ERROR(32) Unexpected byte 0x%02X from the modem\n"},
};

// Every code without an entry of its own; its own line end leaves a blank line.
const char* const fallback_line = "  ERROR(31) Unknown message encountered\n";

const char* const usage_lines[] = {
    "Usage :\n",
    " zep [/c=n] [/i=n] [/a=n] [/b=n] [/?]",
    "      /c=n : Com Port where n = 1,2,3,4",
    "      /i=n : IRQ Number where n = 2,3,4,5,7",
    "      /a=n : Port Base Addr where n = Hex Address of Port",
    "      /b=n : Bit Rate Where n = 9600,19200,38400,57600,115200",
    "      /q   : Quiet switch for use with batch files",
    "      /?   : This message\n",
    "EXAMPLES   : The command to set ZEP to com port 1 with a bit rate of 19200 :",
    "                  zep /c=1 /b=19200 <cr>\n",
    "             The command to set a custom port at com port 3 address but an",
    "             IRQ at 2 :",
    "                  zep /c=3 /i=2 <cr>\n",
};

} // namespace

void report_status(StatusCode code) {
    for (const StatusMessage& message : status_messages) {
        if (message.code != code) continue;
        if (message.kind == plain_line)
            out_line(message.text);
        else if (message.kind == format_with_code)
            out_printf(message.text, static_cast<int>(code));
        else
            out_printf(message.text, static_cast<unsigned>(modem_status_byte));
        // The usage text's own status is dropped here, so run_status keeps the refusal.
        if (code == status_declined) (void)show_usage();
        return;
    }
    out_line(fallback_line);
}

// Follows the same choice as report_status: code 25 gives 25, code 20 gives -1, and code 32 with a
// modem byte of 0x41 gives 65. A new kind has to be handled in both functions.
const char* status_message_text(StatusCode code, int16_t& format_argument) {
    for (const StatusMessage& message : status_messages) {
        if (message.code != code) continue;
        if (message.kind == plain_line)
            format_argument = -1;
        else if (message.kind == format_with_code)
            format_argument = code;
        else
            format_argument = modem_status_byte;
        return message.text;
    }
    // The number 31 is already part of the fallback text, so there is no value to pass.
    format_argument = -1;
    return fallback_line;
}

StatusCode show_usage() {
    for (const char* line : usage_lines) out_line(line);
    return status_shown_only;
}
