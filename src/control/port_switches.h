// The port a command line names, read before the run: for a host that must open its own
// device for the port first. The switches are parsed as the program parses them.
#pragma once
#include "serial/port_settings.h"

// The port settings the switches give, and true when a run with them reaches the port:
// every switch accepted and none that ends the run before it (/? and /N show a screen
// instead). Nothing is drawn or sent; the program's state is as at program start after.
bool switches_reach_port(int count, const char* const* switches, PortSettingsRecord& port);
