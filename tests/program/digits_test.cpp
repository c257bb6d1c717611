/*
 * Checks to_base_digits against a hand-written table, against bases it must reject, and against
 * std::to_chars over a wide spread of values. Conversions in bases 2, 8 and 16 go through one
 * helper, which also compares the returned length with the terminated text. The rejection test
 * calls the function directly, because it needs a prefilled buffer.
 */
#include "digits.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace {

std::string digits_of(std::int32_t value, int base) {
    char result[MAX_DIGITS + 1];
    // The length counts the sign but not the terminator: -10 in base 2 gives "-1010" and 5.
    const int length = to_base_digits(value, base, result);
    EXPECT_EQ(static_cast<std::size_t>(length), std::char_traits<char>::length(result));
    return result;
}

struct DigitsCase {
    std::int32_t value;
    const char* base2;
    const char* base8;
    const char* base16;
};

constexpr std::int32_t MOST_NEGATIVE = std::numeric_limits<std::int32_t>::min();

// Negatives are a minus sign and the magnitude, not two's complement, so -255 is "-FF". The last
// row is the longest: a sign and 32 binary digits.
const DigitsCase DIGITS_CASES[] = {
    {0, "0", "0", "0"},
    {1, "1", "1", "1"},
    {8, "1000", "10", "8"},
    {10, "1010", "12", "A"},
    {15, "1111", "17", "F"},
    {16, "10000", "20", "10"},
    {255, "11111111", "377", "FF"},
    {4095, "111111111111", "7777", "FFF"},
    {2147483647, "1111111111111111111111111111111", "17777777777", "7FFFFFFF"},
    {-1, "-1", "-1", "-1"},
    {-10, "-1010", "-12", "-A"},
    {-255, "-11111111", "-377", "-FF"},
    {MOST_NEGATIVE, "-10000000000000000000000000000000", "-20000000000", "-80000000"},
};

TEST(ToBaseDigits, KnownValuesInEachBase) {
    for (const DigitsCase& c : DIGITS_CASES) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(digits_of(c.value, 2), c.base2);
        EXPECT_EQ(digits_of(c.value, 8), c.base8);
        EXPECT_EQ(digits_of(c.value, 16), c.base16);
    }
}

TEST(ToBaseDigits, OtherBasesWriteNothing) {
    for (int base : {-16, 0, 1, 3, 10, 17}) {
        // Prefilled so that the empty string checked below can only come from a terminator the
        // call wrote.
        char result[MAX_DIGITS + 1] = "untouched";
        EXPECT_EQ(to_base_digits(42, base, result), 0) << base;
        EXPECT_STREQ(result, "") << base;
    }
}

// std::to_chars writes the same notation with lower-case letters.
void expect_matches_to_chars(std::int32_t value) {
    for (int base : {2, 8, 16}) {
        char expected[MAX_DIGITS + 1] = {};
        const auto end = std::to_chars(expected, expected + MAX_DIGITS, value, base);
        for (char* p = expected; p != end.ptr; ++p) {
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        }
        // A failed ASSERT leaves only this helper, so the caller's loop goes on to its next value.
        ASSERT_EQ(digits_of(value, base), std::string(expected, end.ptr))
            << value << " in base " << base;
    }
}

TEST(ToBaseDigits, AgreesWithToCharsOverTheWholeRange) {
    for (std::int32_t v = -70000; v <= 70000; ++v) {
        expect_matches_to_chars(v);
    }
    // A stride through the full range, plus both ends and their neighbours.
    constexpr std::int64_t STRIDE = 10158719;  // a prime, so the low digits vary too
    // The 64-bit counter lets the last step pass the int32_t maximum without overflow. The stride
    // stops short of that maximum, so the upper end is tested separately.
    for (std::int64_t v = MOST_NEGATIVE; v <= std::numeric_limits<std::int32_t>::max();
         v += STRIDE) {
        expect_matches_to_chars(static_cast<std::int32_t>(v));
    }
    for (std::int32_t v :
         {MOST_NEGATIVE, MOST_NEGATIVE + 1, std::numeric_limits<std::int32_t>::max(),
          std::numeric_limits<std::int32_t>::max() - 1}) {
        expect_matches_to_chars(v);
    }
}

}  // namespace
