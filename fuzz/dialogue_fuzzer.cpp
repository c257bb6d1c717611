// Runs the whole dialogue on arbitrary input and checks what must always
// hold: it returns (it leaves at the end of input), with status 0; the
// farewell is written once, at the very end; and every result line's digits,
// read back in their base, equal the decimal value the line shows.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "menu.hpp"
#include "redirect.hpp"
#include "texts.hpp"

namespace {

constexpr std::string_view FAREWELL = TEXT_FAREWELL;
// The heading stands on a line of its own, the result line after it.
constexpr std::string_view HEADING = TEXT_RESULT_HEADING;
// A result line's marks: "(10 = " after the decimal value, "(" before the base.
constexpr std::string_view DECIMAL_END = TEXT_RESULT_DECIMAL_END;
constexpr std::string_view BASE_START = TEXT_RESULT_BASE_START;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Checks one result line, "VALUE(10 = DIGITS(BASE", and returns its end.
std::size_t check_result_line(std::string_view out, std::size_t start) {
    const std::size_t end = out.find('\n', start);
    if (end == std::string_view::npos) {
        fail("result line without a line end");
    }
    const std::string_view line = out.substr(start, end - start);
    const std::size_t equals = line.find(DECIMAL_END);
    const std::size_t open = line.rfind(BASE_START);
    if (equals == std::string_view::npos || open == std::string_view::npos ||
        open < equals + DECIMAL_END.size()) {
        fail("result line malformed");
    }
    std::int32_t decimal = 0;
    const char* first = line.data();
    auto parsed = std::from_chars(first, first + equals, decimal);
    if (parsed.ec != std::errc{} || parsed.ptr != first + equals) {
        fail("result line's decimal value unreadable");
    }
    int base = 0;
    parsed = std::from_chars(first + open + BASE_START.size(), first + line.size(), base);
    if (parsed.ec != std::errc{} || parsed.ptr != first + line.size() ||
        (base != 2 && base != 8 && base != 16)) {
        fail("result line's base unreadable");
    }
    const std::size_t digits_start = equals + DECIMAL_END.size();
    const std::string_view digits = line.substr(digits_start, open - digits_start);
    for (char c : digits) {
        if (c >= 'a' && c <= 'z') {
            fail("lower-case digit");
        }
    }
    std::int32_t read_back = 0;
    parsed = std::from_chars(digits.data(), digits.data() + digits.size(), read_back, base);
    if (parsed.ec != std::errc{} || parsed.ptr != digits.data() + digits.size() ||
        read_back != decimal) {
        fail("digits do not read back as the decimal value");
    }
    return end;
}

}  // namespace

// libFuzzer calls this once for each input; its name is libFuzzer's.
extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const std::uint8_t* data, std::size_t size) {
    redirected_streams streams(data, size);
    const int status = run_program();
    streams.finish_output();
    const std::string_view out(streams.output, streams.output_size);

    if (status != 0) {
        fail("exit status not 0");
    }
    if (out.size() < FAREWELL.size() || out.substr(out.size() - FAREWELL.size()) != FAREWELL) {
        fail("farewell not at the end");
    }
    if (out.find(FAREWELL) != out.size() - FAREWELL.size()) {
        fail("farewell written more than once");
    }
    for (std::size_t at = out.find(HEADING); at != std::string_view::npos;
         at = out.find(HEADING, at)) {
        at += HEADING.size();
        if (at >= out.size() || out[at] != '\n') {
            fail("result heading without its line end");
        }
        at = check_result_line(out, at + 1);
    }
    return 0;
}
