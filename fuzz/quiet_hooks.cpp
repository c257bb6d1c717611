// Per-system hooks for running the dialogue in-process: nothing to set up,
// nothing to clear and no waiting, so one input runs in microseconds.
#include <cstdio>

#include "platform.hpp"

void setup_console() {}

void restore_console() {}

void clear_screen() {
    std::fflush(stdout);
}

void pause_two_seconds() {
    std::fflush(stdout);
}
