#ifndef CONVERSOR_PLATFORM_HPP
#define CONVERSOR_PLATFORM_HPP

// The per-system hooks. platform.cpp defines them once for each kind of
// system; the rest of the program calls them and never asks which system it
// runs on.

// Switches the console to UTF-8 before anything is written, remembering how
// it was set.
void setup_console();

// Puts the console back as setup_console found it. Called once, when the
// program leaves through its own paths, after its last output is written.
void restore_console();

// Empties the console window and puts the cursor at its top left; writes
// nothing when standard output is not a console or terminal.
void clear_screen();

// Waits two seconds, writing nothing.
void pause_two_seconds();

#endif
