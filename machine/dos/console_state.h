// The console's start-up: the video mode and attribute found, for
// console_previous_mode.
#pragma once

void console_startup();
