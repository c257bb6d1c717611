// The per-system hooks: setting the console up and back, clearing it and
// pausing. Everything that differs between systems lives here; the rest of
// the program calls these functions and never asks which system it runs on.
//
// None of them starts a process: clearing and pausing are done directly, so no
// command interpreter or program found through PATH is ever involved.
//
// On POSIX terminals, clear_screen sends these escape sequences, only when
// standard output is a terminal (a file or a pipe gets none of them):
//   ESC [ H    move the cursor to the top left
//   ESC [ 2 J  erase the whole screen
//   ESC [ 3 J  erase the scroll-back (an xterm extension; ignored where unknown)
//
// In a web page (emscripten) standard output is always the page's terminal,
// so it always gets them.

#include <cstdio>

#include "platform.hpp"

#if defined(_WIN32)

#include <windows.h>

#include <clocale>

namespace {

// The console's code pages as the program found them; 0 while unknown, as
// when there is no console at all.
UINT saved_output_cp = 0;
UINT saved_input_cp = 0;

}  // namespace

void setup_console() {
    std::setlocale(LC_ALL, ".UTF-8");
    saved_output_cp = GetConsoleOutputCP();
    saved_input_cp = GetConsoleCP();
    SetConsoleOutputCP(65001);
    SetConsoleCP(65001);
}

// The console outlives the program: the shell it was started from would
// otherwise go on in UTF-8.
void restore_console() {
    std::fflush(stdout);
    if (saved_output_cp != 0) {
        SetConsoleOutputCP(saved_output_cp);
    }
    if (saved_input_cp != 0) {
        SetConsoleCP(saved_input_cp);
    }
}

// Blanks every cell of the screen buffer with the current colours and homes
// the cursor. When standard output is not a console the first call fails and
// nothing is written.
void clear_screen() {
    std::fflush(stdout);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(out, &info) == 0) {
        return;
    }
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD home = {0, 0};
    DWORD written = 0;
    FillConsoleOutputCharacterW(out, L' ', cells, home, &written);
    FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
    SetConsoleCursorPosition(out, home);
}

void pause_two_seconds() {
    std::fflush(stdout);
    Sleep(2000);
}

#elif defined(__EMSCRIPTEN__)

#include <emscripten.h>

// The page's terminal speaks UTF-8 and is the program's alone: nothing to set
// up or put back. Each read of standard input is a call out to the page, so
// the reads are made in large pieces: a line of a million digits is 16 calls,
// not a thousand.
void setup_console() {
    static char input_buffer[65536];
    std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);
}

void restore_console() {}

void clear_screen() {
    std::printf("\x1b[H\x1b[2J\x1b[3J");
    std::fflush(stdout);
}

// The program is unwound and the page's main thread goes free for the two
// seconds: the terminal keeps echoing and the page stays responsive. (The C
// library's nanosleep would spin on the clock instead.)
void pause_two_seconds() {
    std::fflush(stdout);
    emscripten_sleep(2000);
}

#else

#include <time.h>
#include <unistd.h>

#include <cerrno>

// The terminal is taken to speak UTF-8 already; nothing needs switching, and
// so nothing needs putting back.
void setup_console() {}

void restore_console() {}

void clear_screen() {
    // Whether standard output is a terminal is asked once and remembered.
    static int to_terminal = -1;
    if (to_terminal < 0) {
        to_terminal = isatty(STDOUT_FILENO) != 0 ? 1 : 0;
    }
    if (to_terminal != 0) {
        std::printf("\x1b[H\x1b[2J\x1b[3J");
    }
    std::fflush(stdout);
}

// A signal that interrupts the sleep does not shorten it: nanosleep is
// resumed with the time that was left.
void pause_two_seconds() {
    std::fflush(stdout);
    timespec left = {2, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

#endif
