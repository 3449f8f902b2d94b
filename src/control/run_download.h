// The program's entry routine: one run in its fixed order; returns the exit code.
#pragma once

int run_download(int argument_count, const char* const* arguments);

// The Ctrl-Break handler: drops the waiting keys and lets the program resume.
int on_ctrl_break();
