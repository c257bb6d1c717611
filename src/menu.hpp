#ifndef CONVERSOR_MENU_HPP
#define CONVERSOR_MENU_HPP

// One conversion choice of the menu: the only things that differ between the
// three conversion dialogues.
struct BaseSpec {
    int choice;
    int base;
    const char* announcement;     // passed to wait_for_enter
    const char* working_message;  // written just before the pause
};

// Runs one conversion dialogue. Returns false when input ended during it.
bool run_conversion(const BaseSpec& spec);

// Shows the menu and runs the chosen actions until the user chooses 0 or
// input ends.
void run_menu();

// The whole program: set-up, banner, menu loop, farewell. Returns the exit
// status.
int run_program();

#endif
