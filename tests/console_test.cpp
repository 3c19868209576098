// The screen in memory: a number written at a counter's place is held as a
// value and formatted only when the screen is shown or read, yet every
// value must read back at once exactly as if its digits had been written.

#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;

// The console as a piped run has it, whatever the test's own output is.
class Console : public ::testing::Test {
protected:
    void SetUp() override {
        saved_out = ::dup(STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
        EXPECT_EQ(console().open(), "");
        EXPECT_FALSE(console().is_live());
    }
    void TearDown() override {
        console().close();
        ::dup2(saved_out, STDOUT_FILENO);
        ::close(saved_out);
    }
    int saved_out = -1;
};

// Row `row` of the dump (from 1), or "" past its end.
std::string row_of(const std::string& dump, int row) {
    std::size_t start = 0;
    for (int r = 1; r < row; ++r) {
        start = dump.find('\n', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    return dump.substr(start, dump.find('\n', start) - start);
}

TEST_F(Console, NumbersReadBackAsWrittenDigits) {
    struct Case {
        const char* what;
        std::function<void()> writes;
        int row;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a counter that grows covers its old digits",
         [] {
             for (std::uint64_t n : {9u, 10u, 99u, 100u}) {
                 console().place(26, 7);
                 console().write_number(n);
             }
         },
         7, std::string(25, ' ') + "100"},
        {"a smaller value leaves the old digits behind it",
         [] {
             console().place(26, 7);
             console().write_number(100);
             console().place(26, 7);
             console().write_number(9);
         },
         7, std::string(25, ' ') + "900"},
        {"numbers in a row stand side by side",
         [] {
             console().place(1, 3);
             console().write_number(12);
             console().write_number(34);
             console().write(" x");
         },
         3, "1234 x"},
        {"text goes on behind a number",
         [] {
             console().place(5, 2);
             console().write_number(7);
             console().new_line();
             console().write("next");
         },
         3, "next"},
        {"text placed over a held number covers it",
         [] {
             console().place(1, 1);
             console().write_number(123456);
             console().place(2, 1);
             console().write("ab");
         },
         1, "1ab456"},
        {"a number at the row's end runs on to the next row",
         [] {
             console().place(79, 4);
             console().write_number(12345);
         },
         5, "345"},
        {"a clear drops a held number",
         [] {
             console().place(1, 1);
             console().write_number(42);
             console().clear();
             console().write("x");
         },
         1, "x"},
    };
    for (const Case& c : cases) {
        console().clear();
        c.writes();
        EXPECT_EQ(row_of(console().dump(), c.row), c.expected) << c.what;
    }
}

TEST_F(Console, EveryValueStandsInTheScreenAtOnce) {
    console().write("COUNT: ");
    for (std::uint64_t n = 1; n <= 1000; ++n) {
        console().place(8, 1);
        console().write_number(n);
        ASSERT_EQ(row_of(console().dump(), 1), "COUNT: " + std::to_string(n));
    }
}

} // namespace
