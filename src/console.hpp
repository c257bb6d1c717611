#ifndef CONVERSOR_CONSOLE_HPP
#define CONVERSOR_CONSOLE_HPP

#include <cstdint>

// The primitives every dialogue is made of. Input is read from standard input
// one character at a time, so a line of any length costs no memory; output is
// printf to standard output, flushed before every wait so that a prompt is on
// the screen when the program stops for the user.

// What a read of a number found.
enum class read_status {
    number,        // a number in the 32-bit range; the target holds it
    no_number,     // the line holds no sign-and-digits after its blanks
    out_of_range,  // digits whose value lies outside -2147483648..2147483647
    ended,         // no input is left, or output can no longer be written
};

// Passes over blanks and line ends, then reads an optional sign and decimal
// digits. Stops before the first character that cannot continue the number and
// leaves it unread. The target changes only when the result is `number`.
read_status read_int(std::int32_t& target);

// Reads and drops the rest of the current line, its line feed included.
// Returns false when there was nothing left to read (or output has failed), so
// that a prompt answered by end of input ends the dialogue; a last line without
// a line feed still counts as a line.
bool discard_line();

// Writes text, then takes one line as the user's Enter. Returns what
// discard_line returns.
bool wait_for_enter(const char* text);

// Writes whatever is still held for standard output and gives the exit status:
// 0, or 1 when reading input or writing output failed at some point.
int finish_console();

#endif
