#include "console.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

// Standard input is reopened on a file holding the given bytes, as when the
// program is started with its input redirected from a file.
class ConsoleInput : public testing::Test {
protected:
    void feed(const std::string& bytes) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        ASSERT_EQ(std::fclose(f), 0);
        ASSERT_NE(std::freopen(path_.c_str(), "rb", stdin), nullptr);
    }

    void TearDown() override {
        std::remove(path_.c_str());
    }

    // Everything left unread on standard input.
    static std::string rest() {
        std::string left;
        for (int c = std::getchar(); c != EOF; c = std::getchar()) {
            left += static_cast<char>(c);
        }
        return left;
    }

private:
    // Named after the test, and made unique: the same test may run at the
    // same time in another build of the project, in the same folder.
    std::string path_ = testing::TempDir() + "conversor_input_" +
                        testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                        std::to_string(std::random_device{}());
};

struct ReadCase {
    const char* name;
    std::string input;
    read_status status;
    std::int32_t value;  // the target afterwards; it starts at 4242
    std::string left;    // what stays unread after read_int
};

TEST_F(ConsoleInput, ReadIntTable) {
    const ReadCase cases[] = {
        {"plain", "26\n", read_status::number, 26, "\n"},
        {"leading zero", "026\n", read_status::number, 26, "\n"},
        {"plus sign", "+7\n", read_status::number, 7, "\n"},
        {"minus zero", "-0\n", read_status::number, 0, "\n"},
        {"negative", "-10\n", read_status::number, -10, "\n"},
        {"blank lines first", "\n  \n\t\v\f\n  42  \n", read_status::number, 42, "  \n"},
        {"cr lf", "\r\n12\r\n", read_status::number, 12, "\r\n"},
        {"trailing text", "12abc\n", read_status::number, 12, "abc\n"},
        {"hex prefix", "0x1F\n", read_status::number, 0, "x1F\n"},
        {"two numbers", "5 6\n", read_status::number, 5, " 6\n"},
        // The characters next to the digits in ASCII end a number, or start no number.
        {"slash after digits", "1/2\n", read_status::number, 1, "/2\n"},
        {"colon after digits", "12:30\n", read_status::number, 12, ":30\n"},
        {"slash first", "/5\n", read_status::no_number, 4242, "/5\n"},
        {"colon first", ":5\n", read_status::no_number, 4242, ":5\n"},
        {"largest", "2147483647\n", read_status::number, 2147483647, "\n"},
        {"smallest", "-2147483648\n", read_status::number, -2147483647 - 1, "\n"},
        {"no line feed", "15", read_status::number, 15, ""},
        {"letters", "abc\n", read_status::no_number, 4242, "abc\n"},
        {"sign alone", "+\n", read_status::no_number, 4242, "\n"},
        {"sign then blank", "- 5\n", read_status::no_number, 4242, " 5\n"},
        {"sign at end", "-", read_status::no_number, 4242, ""},
        {"nul byte", std::string(1, '\0') + "7\n", read_status::no_number, 4242,
         std::string(1, '\0') + "7\n"},
        {"one past largest", "2147483648\n", read_status::out_of_range, 4242, "\n"},
        {"one past smallest", "-2147483649\n", read_status::out_of_range, 4242, "\n"},
        {"eleven digits", "12345678901x\n", read_status::out_of_range, 4242, "x\n"},
        {"1000 digits", std::string(1000, '9') + "\n", read_status::out_of_range, 4242, "\n"},
        {"1000 digits of zero", std::string(1000, '0') + "3\n", read_status::number, 3, "\n"},
        {"nothing", "", read_status::ended, 4242, ""},
        {"only blank lines", "\n \r\n\t\n", read_status::ended, 4242, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        feed(c.input);
        std::int32_t value = 4242;
        EXPECT_EQ(read_int(value), c.status);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(rest(), c.left);
    }
}

TEST_F(ConsoleInput, DiscardLineTakesOneLineAndReportsEndOfInput) {
    feed("typed ahead\nnext\nlast");
    EXPECT_TRUE(discard_line());
    EXPECT_TRUE(discard_line());
    EXPECT_TRUE(discard_line());  // a last line without a line feed is a line
    EXPECT_FALSE(discard_line());
    EXPECT_FALSE(discard_line());  // and it stays ended
}

TEST_F(ConsoleInput, DiscardLineEndsOnlyAtLineFeed) {
    // A carriage return, alone or before the line feed of CR LF, is part of
    // the line; stopping at it would leave the line feed as a second Enter.
    feed("typed\rahead\r\nnext\r\n");
    EXPECT_TRUE(discard_line());
    EXPECT_EQ(rest(), "next\r\n");
}

TEST_F(ConsoleInput, ReadThenDiscardEndsAtTheLineOfTheNumber) {
    feed("\n\n12abc\n7\n");
    std::int32_t value = 0;
    ASSERT_EQ(read_int(value), read_status::number);
    EXPECT_TRUE(discard_line());
    EXPECT_EQ(rest(), "7\n");
}

TEST_F(ConsoleInput, LongLineIsReadThrough) {
    // A line far longer than any buffer: no number, then the next line's one.
    feed(std::string(1 << 20, 'x') + "\n" + std::string(1 << 20, '7') + "\n9\n");
    std::int32_t value = 0;
    EXPECT_EQ(read_int(value), read_status::no_number);
    EXPECT_TRUE(discard_line());
    EXPECT_EQ(read_int(value), read_status::out_of_range);
    EXPECT_TRUE(discard_line());
    EXPECT_EQ(read_int(value), read_status::number);
    EXPECT_EQ(value, 9);
}

}  // namespace
