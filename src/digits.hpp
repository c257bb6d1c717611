#ifndef CONVERSOR_DIGITS_HPP
#define CONVERSOR_DIGITS_HPP

#include <cstdint>

// The most characters one conversion may write, not counting the NUL.
inline constexpr int MAX_DIGITS = 64;

// Writes the digits of value in base 2, 8 or 16 into result, most significant
// first, with upper-case A to F for 10 to 15, and a NUL after them. A negative
// value gets a minus sign followed by the digits of its magnitude. Returns the
// number of characters written; for any other base it writes an empty string
// and returns 0.
int to_base_digits(std::int32_t value, int base, char (&result)[MAX_DIGITS + 1]);

#endif
