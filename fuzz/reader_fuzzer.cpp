// Checks the number reader against a plain model built on std::from_chars,
// and the digit strings against std::to_chars, on arbitrary bytes.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "console.hpp"
#include "digits.hpp"
#include "redirect.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// Holds the same six bytes that read_int skips as blanks; a difference between the two sets would
// show up as a status or position mismatch.
bool is_c_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value has meaning only when status is number; the other results carry 0, which the fuzz loop
// does not compare.
struct model_read {
    read_status status;
    std::int32_t value;
    std::size_t line_end;  // where the next read starts, after the line is dropped
};

// What one read of a number followed by dropping the rest of its line takes
// from data, starting at pos.
model_read model(const std::uint8_t* data, std::size_t size, std::size_t pos) {
    while (pos < size && is_c_space(data[pos])) {
        ++pos;
    }
    if (pos == size) {
        return {read_status::ended, 0, size};
    }
    // A sign moves only the start of the digits, so "+" alone or "+-5" leaves an empty run of
    // digits and counts as no_number.
    std::size_t digits_start = pos;
    if (data[pos] == '+' || data[pos] == '-') {
        ++digits_start;
    }
    std::size_t digits_end = digits_start;
    while (digits_end < size && data[digits_end] >= '0' && data[digits_end] <= '9') {
        ++digits_end;
    }
    // The search starts after the digits, since line feeds before them were passed over as blanks.
    // For "12abc\n7" digits_end is 2, the line feed is at 5 and line_end is 6. With no line feed
    // left, the line runs to size.
    const std::uint8_t* line_feed =
        static_cast<const std::uint8_t*>(std::memchr(data + digits_end, '\n', size - digits_end));
    const std::size_t line_end =
        line_feed == nullptr ? size : static_cast<std::size_t>(line_feed - data) + 1;
    if (digits_end == digits_start) {
        return {read_status::no_number, 0, line_end};
    }
    // from_chars takes a minus sign but no plus sign.
    const char* first = reinterpret_cast<const char*>(data + (data[pos] == '+' ? pos + 1 : pos));
    const char* last = reinterpret_cast<const char*>(data + digits_end);
    std::int32_t value = 0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        return {read_status::out_of_range, 0, line_end};
    }
    if (result.ec != std::errc{} || result.ptr != last) {
        fail("model could not parse its own digits");
    }
    return {read_status::number, value, line_end};
}

// to_chars writes no NUL, so its length comes from the end pointer, while strlen on our buffer
// also proves that the NUL stands right after the last digit. The longest case, -2147483648 in
// base 2, takes 33 characters.
void check_digits(std::int32_t value) {
    for (int base : {2, 8, 16}) {
        char ours[MAX_DIGITS + 1];
        const int length = to_base_digits(value, base, ours);
        char theirs[MAX_DIGITS + 1];
        const auto end = std::to_chars(theirs, theirs + MAX_DIGITS, value, base);
        const auto expected_length = end.ptr - theirs;
        if (length != expected_length || std::strlen(ours) != static_cast<std::size_t>(length)) {
            fail("digit string length");
        }
        for (int i = 0; i < length; ++i) {
            // to_chars gives lower-case letters, so they are raised before comparing; digits and
            // the minus sign pass through unchanged.
            if (ours[i] != std::toupper(static_cast<unsigned char>(theirs[i]))) {
                fail("digit string");
            }
        }
    }
}

}  // namespace

// libFuzzer calls this once for each input; its name is libFuzzer's.
extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const std::uint8_t* data, std::size_t size) {
    // The first four bytes serve as a raw 32-bit value, negative ones included, and are then read
    // again as text below.
    if (size >= 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        check_digits(static_cast<std::int32_t>(bits));
    }

    redirected_streams streams(data, size);
    std::size_t pos = 0;
    // Every round that does not end moves pos forward by at least one byte, so the loop finishes.
    // "12abc\n7\n" gives positions 6 and 8, then ended.
    for (;;) {
        const model_read expected = model(data, size, pos);
        // 4242 marks the target so that a failed read which still writes to it is noticed.
        std::int32_t value = 4242;
        const read_status status = read_int(value);
        if (status != expected.status) {
            fail("read status");
        }
        if (status == read_status::ended) {
            break;
        }
        if (value != (status == read_status::number ? expected.value : 4242)) {
            fail("value read");
        }
        discard_line();
        pos = expected.line_end;
        // The stream position shows how much was really consumed, so dropping too little or too
        // much is caught here, before the next read.
        const long at = std::ftell(stdin);
        if (at < 0 || static_cast<std::size_t>(at) != pos) {
            fail("line not dropped where it ends");
        }
    }
    return 0;
}
