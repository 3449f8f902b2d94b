// Every program-wide record back to its value at program start. A DOS start
// gives this for free; a machine that runs the program more than once in one
// process calls it before each run.
#pragma once

void program_state_init();
