// The stencil reader's tokens: name part and number, read in-process from a
// stencil file that holds the characters behind an opening "<".

#include "stencil/reader.hpp"
#include "support/chunked_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using stencil::Reader;

struct Token {
    std::string name;
    std::uint16_t number;
};

// What follows the token does not matter to it.
const std::string TRAILER = "<F1>text after the token";

Token read_one_token(const std::string& characters) {
    std::string text = characters + TRAILER;
    stencil::TextSource source(text);
    Reader reader(source, nullptr, 100);
    reader.read_token();
    EXPECT_EQ(reader.cur_char(), '>');
    return {std::string(reader.token_name_part()), reader.token_number()};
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
    for (const Case& c : cases) {
        Token token = read_one_token(c.characters);
        EXPECT_EQ(token.name, c.name) << c.characters;
        EXPECT_EQ(token.number, c.number) << c.characters;
    }
}

TEST(Reader, CarriageReturnsCountScreenLinesAndEveryLineEndCountsEditorLines) {
    std::string text("F\r\n\r1\0\n2>x", 10);
    stencil::TextSource source(text);
    Reader reader(source, nullptr, 100);
    reader.read_token();
    EXPECT_EQ(reader.token_name_part(), "F12");
    EXPECT_EQ(reader.line_number(), 3u); // two carriage returns
    reader.read_char();
    EXPECT_EQ(reader.place_of_cur_char().line, 4u); // CR LF, CR, LF
    EXPECT_EQ(reader.place_of_cur_char().column, 3u);
}

// Everything the reader gives for a stencil, read to its end: each byte and
// token with its place, and the line number where it ends.
std::string reading_of(const std::string& stencil, std::size_t step, bool pipe = false) {
    test::ChunkedSource source(stencil, step, pipe);
    Reader reader(source, nullptr, 100);
    std::string out;
    auto place = [](const base::StencilPlace& p) {
        return std::to_string(p.line) + ":" + std::to_string(p.column) + "@" +
               std::to_string(p.offset);
    };
    try {
        for (reader.read_char(); !reader.at_eof(); reader.read_char()) {
            if (reader.cur_char() == '<') {
                reader.read_token();
                out += "<" + std::string(reader.token_name_part()) + "=" +
                       std::to_string(reader.token_number()) + " " + place(reader.token_place()) +
                       ">";
            } else {
                out += std::string(1, static_cast<char>(reader.cur_char())) + " " +
                       place(reader.place_of_cur_char());
            }
            out += "\n";
        }
        out += "end " + place(reader.place_of_cur_char()) + " screen line " +
               std::to_string(reader.line_number());
    } catch (const stencil::Stopped&) {
        out += "ended in a token";
    }
    for (base::Diagnostic d : reader.findings()) {
        // A pipe keeps only the lines near the place read: an excerpt of one
        // far behind is left out.
        if (pipe) d.has_excerpt = false;
        out += "\n" + diagnostic_text("t", d);
    }
    return out;
}

TEST(Reader, GivesTheSameWhereverTheSourceEndsItsBuffer) {
    using namespace std::string_literals;
    const std::vector<std::string> stencils = {
        std::string(600, '\r') + "a" + std::string(300, '\0') + "b",
        [] {
            std::string s;
            for (int i = 0; i < 200; ++i) s += "\r\n";
            return s + "x\n\n\r\r\0\r\n"s + std::string(70, '\n') + "y";
        }(),
        "<REM a long comment\0\0\0 over\r\n lines\0, with <2>in it\r\n and more>z"s +
            std::string(200, '\0') + "<F1\0\0\r\n>"s,
        "<REM " + std::string(500, 'x') + "\tx\x01" + std::string(100, '\0') + ">q<REM \x1a>",
        "<REM\r\n<2>abc\r\n<ABCDEFGHIJKLMNOP>\r\n<delay = 7>\r\n<>>\r\n<<>< 5>",
        "\n\n\nno carriage return at all\n<F1\n>\n",
        "<REM not closed" + std::string(300, ' '),
    };
    for (const std::string& stencil : stencils) {
        std::string expected = reading_of(stencil, stencil.size());
        for (std::size_t step : {1, 2, 3, 7, 16, 17, 64, 100}) {
            EXPECT_EQ(reading_of(stencil, step), expected)
                << "handed " << step << " at a time: " << stencil.substr(0, 40);
        }
    }
}

// A pipe cannot give back what it read long ago: a token left open that
// swallowed another one many lines before it closes is quoted all the same.
TEST(Reader, QuotesASwallowedTokenFarBehindThroughAPipe) {
    std::string stencil = "<REM left open\r\n<" + std::string(30, 'y');
    for (int i = 0; i < 1000; ++i) stencil += "\r\nline " + std::to_string(i);
    stencil += ">x";
    std::string expected = reading_of(stencil, stencil.size(), true);
    EXPECT_NE(expected.find("swallowed here: '<yyyyyyyyyyyyyyy...'"), std::string::npos)
        << expected;
    for (std::size_t step : {1, 5, 64, 1000})
        EXPECT_EQ(reading_of(stencil, step, true), expected) << "handed " << step << " at a time";
}

} // namespace
