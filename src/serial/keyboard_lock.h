// Keyboard lock-out for the download: every keystroke is read and dropped.
#pragma once

#include "machine_types.h"

extern InterruptVector saved_keyboard_vector;

void keyboard_lock();
void keyboard_unlock();
void keyboard_isr();
void keyboard_lock_init();
