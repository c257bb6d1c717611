#include "digits.hpp"

namespace {

// Repeated division of the magnitude, digits collected least significant
// first and then written out in reverse. The base is a template argument so
// that dividing by 2, 8 or 16 compiles to a shift and a mask.
template <std::uint32_t Base>
int write_digits(std::int32_t value, char (&result)[MAX_DIGITS + 1]) {
    const bool negative = value < 0;
    // Unsigned arithmetic gives the magnitude of -2147483648 too.
    std::uint32_t magnitude =
        negative ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    const int room = negative ? MAX_DIGITS - 1 : MAX_DIGITS;

    char collected[MAX_DIGITS];
    int count = 0;
    do {
        const std::uint32_t d = magnitude % Base;
        collected[count] = static_cast<char>(d <= 9 ? '0' + d : 'A' + (d - 10));
        magnitude /= Base;
        ++count;
    } while (magnitude != 0 && count < room);

    int length = 0;
    if (negative) {
        result[length++] = '-';
    }
    for (int j = count - 1; j >= 0; --j) {
        result[length++] = collected[j];
    }
    result[length] = '\0';
    return length;
}

}  // namespace

int to_base_digits(std::int32_t value, int base, char (&result)[MAX_DIGITS + 1]) {
    switch (base) {
        case 2:
            return write_digits<2>(value, result);
        case 8:
            return write_digits<8>(value, result);
        case 16:
            return write_digits<16>(value, result);
        default:
            result[0] = '\0';
            return 0;
    }
}
