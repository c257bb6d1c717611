#include "console.hpp"

#include <cstdio>

namespace {

// The C locale's white space, whatever locale the console set-up selected.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Puts pending output on the screen before the program waits for input.
// A failed write means the user can no longer see the dialogue: it is treated
// like the end of input, so the program leaves instead of looping unseen.
bool flush_before_read() {
    std::fflush(stdout);
    return std::ferror(stdout) == 0;
}

// One past the largest magnitude a 32-bit value can have; digits beyond it
// are still read, but no longer counted.
constexpr std::uint64_t TOO_LARGE = 2147483649U;

}  // namespace

read_status read_int(std::int32_t& target) {
    if (!flush_before_read()) {
        return read_status::ended;
    }
    int c = std::getchar();
    while (is_blank(c)) {
        c = std::getchar();
    }
    if (c == EOF) {
        return read_status::ended;
    }

    const bool negative = c == '-';
    if (c == '+' || c == '-') {
        c = std::getchar();
    }
    if (!is_digit(c)) {
        std::ungetc(c, stdin);
        return read_status::no_number;
    }

    std::uint64_t magnitude = 0;
    while (is_digit(c)) {
        if (magnitude < TOO_LARGE) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
            if (magnitude > TOO_LARGE) {
                magnitude = TOO_LARGE;
            }
        }
        c = std::getchar();
    }
    std::ungetc(c, stdin);

    const std::uint64_t limit = negative ? 2147483648U : 2147483647U;
    if (magnitude > limit) {
        return read_status::out_of_range;
    }
    // The negation is done in 64 bits so that 2147483648 becomes the most
    // negative value without overflowing.
    const std::int64_t signed_value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    target = static_cast<std::int32_t>(signed_value);
    return read_status::number;
}

bool discard_line() {
    if (!flush_before_read()) {
        return false;
    }
    int c = std::getchar();
    if (c == EOF) {
        return false;
    }
    while (c != '\n' && c != EOF) {
        c = std::getchar();
    }
    return true;
}

bool wait_for_enter(const char* text) {
    std::printf("%s", text);
    return discard_line();
}

int finish_console() {
    std::fflush(stdout);
    return std::ferror(stdout) != 0 || std::ferror(stdin) != 0 ? 1 : 0;
}
