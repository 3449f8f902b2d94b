/*
 * Installs a critical-error handler and later puts back the vector it replaced. Each hook needs
 * its unhook before the next hook, or the saved vector would become the program's own handler.
 */
#include "serial/critical_error.h"

#include "platform/dos.h"
#include "platform/hardware.h"

namespace {
const uint8_t critical_error_vector_number = 0x24;
const uint8_t fail_the_call = 3;
} // namespace

InterruptVector saved_critical_error_vector = InterruptVector();

uint8_t on_critical_error() {
    return fail_the_call;
}

void critical_error_hook() {
    // Interrupts stay off so that nothing runs between saving the old vector and replacing it.
    bool were_on = interrupts_off();
    saved_critical_error_vector = vector_get(critical_error_vector_number);
    vector_set(critical_error_vector_number, dos_critical_error_vector(on_critical_error));
    interrupts_restore(were_on);
}

void critical_error_unhook() {
    bool were_on = interrupts_off();
    vector_set(critical_error_vector_number, saved_critical_error_vector);
    interrupts_restore(were_on);
}

void critical_error_init() {
    saved_critical_error_vector = InterruptVector();
}
