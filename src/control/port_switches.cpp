#include "control/port_switches.h"

#include "control/program_state.h"
#include "control/switches.h"
#include "status/run_state.h"

namespace {

// The usage text (/?) and the title screen (/N...) end the run before it opens the port.
bool shows_a_screen(const char* argument) {
    if (argument[0] != '/') return false;
    char letter = argument[1];
    return letter == '?' || letter == 'N' || letter == 'n';
}

} // namespace

bool switches_reach_port(int count, const char* const* switches, PortSettingsRecord& port) {
    program_state_init();
    bool reaches = true;
    for (int i = 0; i < count && reaches; i++)
        reaches = !shows_a_screen(switches[i]) && parse_switch(switches[i]) == status_carry_on;
    port = PortSettings;
    program_state_init();
    return reaches;
}
