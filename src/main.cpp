#include "menu.hpp"

// The command line is ignored: everything the program needs is asked for.
int main() {
    return run_program();
}
