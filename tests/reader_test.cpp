// The stencil reader's tokens: name part and number, read in-process from a
// stencil file that holds the characters behind an opening "<".

#include "control/finish.hpp"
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

namespace {

struct RunEnded {};

[[noreturn]] void end_by_throwing(int) {
    throw RunEnded{};
}

// Everything the reader gives for a stencil, read to its end: each byte and
// token with its place, and the line number where it ends.
std::string reading_of(const std::string& stencil, bool bulk, std::size_t read_size,
                       bool wide = false) {
    reader_bulk_scans = bulk;
    bool wide_before = reader_wide_scans;
    reader_wide_scans = wide && wide_before;
    test::Folder folder;
    folder.write("t.tpd", stencil);
    std::string error;
    EXPECT_TRUE(platform::stencil_open((folder / "t.tpd").string(), error)) << error;
    platform::stencil_stream.read_size = read_size;
    reader_reset();
    std::string out;
    auto place = [](const StencilPlace& p) {
        return std::to_string(p.line) + ":" + std::to_string(p.column) + "@" +
               std::to_string(p.offset);
    };
    void (*previous)(int) = end_of_run;
    end_of_run = end_by_throwing;
    try {
        for (read_char(); !at_eof; read_char()) {
            if (cur_char == '<') {
                read_token();
                out += "<" + std::string(token_name_part()) + "=" + std::to_string(token_number()) +
                       " " + place(token_place) + ">";
            } else {
                out +=
                    std::string(1, static_cast<char>(cur_char)) + " " + place(place_of_cur_char());
            }
            out += "\n";
        }
        out += "end " + place(place_of_cur_char());
    } catch (const RunEnded&) {
        out += "ended in a token";
    }
    end_of_run = previous;
    reader_wide_scans = wide_before;
    platform::stencil_close();
    return out;
}

TEST(Reader, BulkScansGiveWhatReadingByteByByteGivesWhereverTheBufferEnds) {
    using namespace std::string_literals;
    const std::vector<std::string> stencils = {
        std::string(600, '\r') + "a" + std::string(300, '\0') + "b",
        [] {
            std::string s;
            for (int i = 0; i < 200; ++i) s += "\r\n";
            return s + "x\n\n\r\r\0\r\n"s + std::string(70, '\n') + "y";
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 40; ++i) s += "<REM><rem=20>\r\n";
            return s;
        }(),
        "<REM a long comment\0\0\0 over\r\n lines\0, with <2>in it\r\n and more>z"s +
            std::string(200, '\0') + "<F1\0\0\r\n>"s,
        "<REM " + std::string(500, 'x') + "\tx\x01" + std::string(100, '\0') + ">q<REM \x1a>",
        "<REM\r\n<2>abc\r\n<ABCDEFGHIJKLMNOP>\r\n<delay = 7>\r\n<>>\r\n<<>< 5>",
        "\n\n\nno carriage return at all\n<F1\n>\n",
        "<REM not closed" + std::string(300, ' '),
    };
    for (const std::string& stencil : stencils) {
        std::string expected = reading_of(stencil, false, platform::INPUT_BUFFER_SIZE);
        for (bool wide : {false, true}) {
            for (std::size_t read_size :
                 {1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 65536}) {
                EXPECT_EQ(reading_of(stencil, true, read_size, wide), expected)
                    << "read " << read_size << " at a time" << (wide ? ", wide" : "") << ": "
                    << stencil.substr(0, 40);
            }
        }
    }
}

} // namespace
