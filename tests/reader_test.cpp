// The stencil reader's tokens: name part and number, read in-process from a
// stencil file that holds the characters behind an opening "<".

#include "platform/stencil_input.hpp"
#include "stencil/reader.hpp"
#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Token {
    std::string name;
    std::uint16_t number;
};

// What follows the token does not matter to it, but gives the reader room
// to scan many bytes at a time.
const std::string TRAILER = "<F1>text after the token, long enough for bulk scans";

Token read_one_token(const std::string& characters, bool bulk = true) {
    reader_bulk_scans = bulk;
    test::Folder folder;
    folder.write("t.tpd", characters + TRAILER);
    std::string error;
    EXPECT_TRUE(platform::stencil_open((folder / "t.tpd").string(), error)) << error;
    reader_reset();
    read_token();
    std::uint16_t number = token_number();
    EXPECT_EQ(cur_char, '>');
    platform::stencil_close();
    return {std::string(token_name_part()), number};
}

TEST(Reader, TokenNamePartAndNumber) {
    struct Case {
        std::string characters;
        std::string name;
        std::uint16_t number;
    };
    const std::vector<Case> cases = {
        {"F1>", "F1", 0},
        {"delay=250>", "DELAY", 250},
        {"OUT 27>", "OUT", 27},
        {"12>", "12", 12},
        {"12 >", "12", 12}, // separator last, closed behind it: whole text
        {" 12>", "", 0},    // separator first: whole text, which begins with NUL
        {"=5>", "", 0},
        {"DELAY = 5>", "DELAY", 0}, // the number starts where the second separator's NUL stands
        {"RE->", "RE-", 0},
        {"-5>", "-5", 0xFFFB},
        {">>", ">", 0},
        {"<>", "<", 0},
        {"REM A LONG COMMENT>", "REM", 0},
        {"X=65537>", "X", 1},   // low 16 bits
        {"X=0x1F>", "X", 0},    // decimal only
        {"X=\t7>", "X", 7},     // TAB behind the separator is white space
        {"A\tB=3>", "A\tB", 3}, // TAB in the name is a character
        {"X=+12abc>", "X", 12},
        {"X=-1>", "X", 0xFFFF},
        {"=429496729>", "", 0},
        {"ABCDEFGHIJK>", "ABCDEFGHIJK", 0},  // eleven characters whole
        {"ABCDEFGHIJKL>", "ABCDEFGHIJK", 0}, // the twelfth dropped
        {">abc\r\ndef>", ">ABCDEF", 0},      // opened by ">", runs to the next ">"
        {"f1>", "F1", 0},
    };
    for (bool bulk : {true, false}) {
        for (const Case& c : cases) {
            Token token = read_one_token(c.characters, bulk);
            EXPECT_EQ(token.name, c.name) << c.characters << (bulk ? " (bulk)" : "");
            EXPECT_EQ(token.number, c.number) << c.characters << (bulk ? " (bulk)" : "");
        }
    }
}

TEST(Reader, CarriageReturnsCountLinesAnywhere) {
    for (bool bulk : {true, false}) {
        Token token = read_one_token(std::string("F\r\n\r1\0>", 7), bulk);
        EXPECT_EQ(token.name, "F1");
        EXPECT_EQ(line_number, 3u);
    }
}

} // namespace
