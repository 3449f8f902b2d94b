// The C++ side of the start-up: static constructors, the console's state,
// argc/argv from the PSP's command tail, the run, and the exit code to DOS.
#include "console_state.h"
#include "control/run_download.h"
#include "dos_machine.h"

extern "C" {
uint16_t dos_psp_segment;
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern char isr_stack_top[];
[[noreturn]] void dos_start();
}

namespace {

const uint16_t command_tail = 0x80; // length byte, then the text up to a CR
const uint8_t max_arguments = 64;

char tail[128];
const char* arguments[max_arguments + 1];

int split_command_tail() {
    uint8_t length = payload_byte(dos_psp_segment, command_tail);
    if (length > sizeof tail - 1) length = sizeof tail - 1;
    for (uint8_t i = 0; i < length; i++) {
        tail[i] = static_cast<char>(payload_byte(dos_psp_segment, command_tail + 1 + i));
        if (tail[i] == '\r') length = i;
    }
    tail[length] = '\0';

    int count = 0;
    arguments[count++] = "ZEP";
    char* p = tail;
    while (*p && count < max_arguments) {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (!*p) break;
        arguments[count++] = p;
        while (*p && *p != ' ' && *p != '\t') p++;
    }
    arguments[count] = nullptr;
    return count;
}

} // namespace

void dos_start() {
    isr_stack_next = near_offset(isr_stack_top);
    for (void (**init)() = __init_array_start; init != __init_array_end; init++) (*init)();
    console_startup();
    int count = split_command_tail();
    int code = run_download(count, arguments);
    dos_exit(static_cast<uint8_t>(code));
}
