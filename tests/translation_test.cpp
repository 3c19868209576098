// Stencils translated by the tool itself (tkldr --check --image), compared
// byte for byte with the images they must give.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using test::crlf_lines;
using test::Folder;
using test::hex;
using test::run_tool;

const std::string HEADER = crlf_lines({"<0>", "<DELAY=20>"});

// One run of the tool with the image it wrote; the image is empty when there is no s.img.
struct Translation {
    test::Outcome outcome;
    std::vector<std::uint8_t> image;
};

// A failed translation leaves an older s.img in place, and that file would be read here as the
// result. A test that expects no image therefore needs a fresh folder.
Translation translate(const Folder& folder, const std::string& stencil) {
    folder.write("s.tpd", stencil);
    Translation t;
    t.outcome = run_tool(folder, {"--check", "--image", "s.img", "s"});
    t.image = folder.read("s.img");
    return t;
}

// The definition stream (index 463 on) of a stencil with the standard header.
std::string stream_of(const std::string& body) {
    // A folder for each call keeps one body's image from being read for the next. The status check
    // is an EXPECT because an ASSERT cannot return from a function that gives back a value.
    Folder folder;
    Translation t = translate(folder, HEADER + body);
    EXPECT_EQ(t.outcome.status, 0) << t.outcome.err;
    return hex(t.image, 463);
}

// Covers the whole layout at once: delay at index 1, then two bytes for each key, high byte first,
// then the definitions. Key n has its entry at 2n + 1, so key 230 ends at 462 and the definitions
// start at 463.
TEST(Translation, ImageExampleWithRelocatableKeyTable) {
    Folder folder;
    Translation t =
        translate(folder, HEADER + crlf_lines({"<1>Ab!", "<2><EUP><DELAY 300><RDELAY>",
                                               "<3><OUT 27><OUT 255><RE-><F7><-PEAT>"}));
    ASSERT_EQ(t.outcome.status, 0) << t.outcome.err;
    EXPECT_EQ(t.outcome.out, "s.tpd: OK, 487 bytes, 3 keys defined\n");
    ASSERT_EQ(t.image.size(), 487u);
    // An entry holds the index just behind the key's mark. Key 1 has its mark at 463 and so gets
    // 464 = 01 D0; its five bytes and the next mark put key 2 at 470 = 01 D6; key 3 follows at 479
    // = 01 DF.
    EXPECT_EQ(hex(t.image, 0, 9), "00 00 14 01 D0 01 D6 01 DF");
    // Keys 4 to 230 are not defined, and their 227 entries of two bytes, indexes 9 to 462, stay
    // zero.
    EXPECT_EQ(hex(t.image, 9, 454), hex(std::vector<std::uint8_t>(454, 0)));
    // The raw run of key 3 holds an FF of its own, from <OUT 255>, between FC and 00. An FF is
    // therefore a mark only outside raw runs and delays, and counting FF bytes does not count
    // keys.
    EXPECT_EQ(hex(t.image, 463),
              "FF 1C 32 12 16 12 FF FD 75 FE 01 2C FE 00 14 FF FC 1B FF 00 FB 83 FA FF");
}

// The line end behind <OUT=27> does not close the raw run; the next token does, which puts the 00
// in front of FE. <RDELAY> then repeats the header's delay, 00 14. Key 5 has its entry at 2 * 5 +
// 1 = 11.
TEST(Translation, FourLineExampleWithRawRunClosedByToken) {
    Folder folder;
    Translation t =
        translate(folder, crlf_lines({"<0>", "<DELAY=20>", "<5>A<OUT=27>", "<RDELAY>"}));
    ASSERT_EQ(t.outcome.status, 0) << t.outcome.err;
    ASSERT_EQ(t.image.size(), 472u);
    EXPECT_EQ(hex(t.image, 1, 2), "00 14");
    EXPECT_EQ(hex(t.image, 11, 2), "01 D0");
    EXPECT_EQ(hex(t.image, 463), "FF 1C FC 1B 00 FE 00 14 FF");
}

// Each body stands without a key of its own, so its bytes begin right at 463 and the last FF is
// the mark that ends every image.
TEST(Translation, BodyElements) {
    struct Case {
        std::string body;
        std::string stream;
    };
    // Numbers keep their low bits: 65836 - 65536 = 300 gives 01 2C for a delay, and 300 - 256 = 44
    // gives 2C for a raw byte. Neighbouring <OUT> tokens share one run, even across a line end,
    // while a blank between them closes it. "DELAY 12345678" is cut to "DELAY 12345", and 12345 is
    // 30 39. Literals are split behind \0, \x1A and \xFF because a digit or a B that followed
    // would be read as part of the escape.
    const std::vector<Case> cases = {
        {"<REM>", "FF"},
        {"aA1! ", "1C 1C 16 12 16 12 29 FF"},
        {"<DELAY=300><DELAY><DELAY=-1><DELAY = 300>", "FE 01 2C FE 00 00 FE FF FF FE 00 00 FF"},
        {"<DELAY=65836>", "FE 01 2C FF"},
        {"<OUT=300>", "FC 2C 00 FF"},
        {"<OUT=1><OUT=2>", "FC 01 02 00 FF"},
        {"<OUT=1>\r\n<OUT=2>", "FC 01 02 00 FF"},
        {"<OUT=1> <OUT=2>", "FC 01 00 29 FC 02 00 FF"},
        {"<OUT=1><REM>", "FC 01 00 FF"},
        {"<OUT=255><OUT 0255>", "FC FF FF 00 FF"},
        {"<RE-><F7><-PEAT>", "FB 83 FA FF"},
        {"<f1><F1><F1 ><ENTER 5>", "05 05 05 5A FF"},
        {"<esc><UP><N8><EUP>", "76 75 75 FD 75 FF"},
        {"<SHIFT><SHIFR>", "12 59 FF"},
        {"<<><>>", "12 41 12 12 49 12 FF"},
        {"<NENTER><EENTER><N/><E/>", "FD 5A FD 5A FD 4A FD 4A FF"},
        {"<F\r\n1>", "05 FF"}, // a token across lines
        {std::string("<F\0"
                     "1>A\0B",
                     8),
         "05 1C 32 FF"}, // NUL bytes are dropped
        {"A\x1A"
         "B>",
         "1C FF"}, // 0x1A ends the stencil
        {"A\xFF"
         "B>",
         "1C FF"},
        {"<OUT=1>\x1A", "FC 01 00 FF"},
        {"<DELAY 12345678>", "FE 30 39 FF"}, // 11 characters kept, the rest skipped
        {"<REM a long comment>B", "32 FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stream_of(c.body), c.stream) << "body: " << c.body;
    }
}

// Follows the table entries through one stream: text before any key, an empty key in the middle, a
// key defined twice and an empty key at the end.
TEST(Translation, KeyNumbersAndTheKeyTable) {
    Folder folder;
    Translation t = translate(folder, HEADER + "AB<7>C<KEY=9><230><5>A<5>B<3>");
    ASSERT_EQ(t.outcome.status, 0) << t.outcome.err;
    // By index: 1C 32 at 463, the mark of key 7 at 465 and its 21 at 466, the marks of keys 9, 230
    // and 5 at 467 to 469, 1C at 470, the second mark of key 5 at 471, 32 at 472, the mark of key
    // 3 at 473 and the final mark at 474.
    EXPECT_EQ(hex(t.image, 463), "1C 32 FF 21 FF FF FF 1C FF 32 FF FF");
    // Text before the first key belongs to no key: key 7 starts at 466.
    EXPECT_EQ(hex(t.image, 2 * 7 + 1, 2), "01 D2");
    // Key 9 is empty, so its entry 468 = 01 D4 points at the mark of the key behind it. <KEY=9>
    // defines a key just as <9> would.
    EXPECT_EQ(hex(t.image, 2 * 9 + 1, 2), "01 D4");
    // The last entry of the table, 2 * 230 + 1 = 461, directly in front of the definitions.
    EXPECT_EQ(hex(t.image, 461, 2), "01 D5");
    // Defined twice: the later definition counts; the earlier stays unreferenced.
    EXPECT_EQ(hex(t.image, 2 * 5 + 1, 2), "01 D8");
    // An empty definition points at the final KEY_MARK.
    EXPECT_EQ(hex(t.image, 2 * 3 + 1, 2), "01 DA");
    EXPECT_EQ(t.image.size(), 475u);
    EXPECT_EQ(hex(t.image, 0, 3), "00 00 14");
    // Key 5 counts once although it is defined twice: 7, 9, 230, 5 and 3 make five.
    EXPECT_EQ(t.outcome.out, "s.tpd: OK, 475 bytes, 5 keys defined\n");
}

// All names go into a single body, so a wrong byte, or one too many, shifts everything behind it;
// the first difference in the dump points at the name at fault.
TEST(Translation, EveryKeyName) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"<", "12 41 12"},   {">", "12 49 12"},   {"N5", "73"},       {"N-", "7B"},
        {"N+", "79"},        {"N8", "75"},        {"UP", "75"},       {"N2", "72"},
        {"DN", "72"},        {"N6", "74"},        {"RG", "74"},       {"N4", "6B"},
        {"LF", "6B"},        {"BKSP", "66"},      {"ESC", "76"},      {"NUM", "77"},
        {"SCRL", "7E"},      {"N*", "7C"},        {"N0", "70"},       {"INS", "70"},
        {"N.", "71"},        {"DEL", "71"},       {"CAP", "58"},      {"TAB", "0D"},
        {"N7", "6C"},        {"HOME", "6C"},      {"N1", "69"},       {"END", "69"},
        {"N9", "7D"},        {"PGUP", "7D"},      {"N3", "7A"},       {"PGDN", "7A"},
        {"SHIFT", "12"},     {"SHIFR", "59"},     {"CTRL", "14"},     {"ALT", "11"},
        {"ENTER", "5A"},     {"F1", "05"},        {"F2", "06"},       {"F3", "04"},
        {"F4", "0C"},        {"F5", "03"},        {"F6", "0B"},       {"F7", "83"},
        {"F8", "0A"},        {"F9", "01"},        {"F10", "09"},      {"F11", "78"},
        {"F12", "07"},       {"EDN", "FD 72"},    {"EUP", "FD 75"},   {"ERG", "FD 74"},
        {"ELF", "FD 6B"},    {"EINS", "FD 70"},   {"EDEL", "FD 71"},  {"EHOME", "FD 6C"},
        {"NENTER", "FD 5A"}, {"EENTER", "FD 5A"}, {"EEND", "FD 69"},  {"EPGUP", "FD 7D"},
        {"EPGDN", "FD 7A"},  {"EALT", "FD 11"},   {"ECTRL", "FD 14"}, {"N/", "FD 4A"},
        {"E/", "FD 4A"},     {"PRT", "FD 7C"},    {"PAUSE", "FD 7E"},
    };
    // Guards the list itself: a row lost in an edit would otherwise shrink the body and the
    // expected bytes together and go unnoticed.
    ASSERT_EQ(names.size(), 67u);
    std::string body, expected;
    for (const auto& [name, bytes] : names) {
        body += "<" + name + ">";
        expected += bytes + " ";
    }
    EXPECT_EQ(stream_of(body), expected + "FF");
}

// The range has 95 characters, of which 93 are typed here; the two others open and close tokens,
// and EveryKeyName covers them as <<> and <>>.
TEST(Translation, EveryCharacter) {
    // Characters 0x20 to 0x7E but for "<" and ">", in byte order.
    const std::string characters =
        " !\"#$%&'()*+,-./"
        "0123456789:;=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    // A shifted character stands between two 12 bytes, the press and the release of Shift: "!" is
    // 12 16 12. Capitals and small letters give the same single byte, so the row of letters
    // appears twice.
    const std::string expected =
        "29 12 16 12 12 52 12 12 26 12 12 25 12 12 2E 12 12 3D 12 52 12 46 12 12 45 12 12 3E 12 "
        "12 55 12 41 4E 49 4A 45 16 1E 26 25 2E 36 3D 3E 46 12 4C 12 4C 55 12 4A 12 12 1E 12 "
        "1C 32 21 23 24 2B 34 33 43 3B 42 4B 3A 31 44 4D 15 2D 1B 2C 3C 2A 1D 22 35 1A "
        "54 5D 5B 12 36 12 12 4E 12 0E "
        "1C 32 21 23 24 2B 34 33 43 3B 42 4B 3A 31 44 4D 15 2D 1B 2C 3C 2A 1D 22 35 1A "
        "12 54 12 12 5D 12 12 5B 12 12 0E 12 FF";
    EXPECT_EQ(stream_of(characters), expected);
}

// What the first two lines may look like and still pass. The first token may carry the number 1,
// or no number at all, and may lack its '<'; in the second another character may stand where '<'
// belongs, letter case does not matter, and no line end is needed between the tokens.
TEST(Translation, HeaderVariants) {
    struct Case {
        std::string stencil;
        std::string delay;
    };
    const std::vector<Case> cases = {
        {crlf_lines({"<1>", "<DELAY=20>", "<REM>"}), "00 14"},
        {crlf_lines({"<STENCIL>", "<DELAY=20>", "<REM>"}), "00 14"},
        {crlf_lines({"0>", "<DELAY=20>", "<REM>"}), "00 14"},
        {crlf_lines({"<0>", "XDELAY=20>", "<REM>"}), "00 14"},
        {crlf_lines({"<0>", "<delay 300>", "<REM>"}), "01 2C"},
        {crlf_lines({"<0>", "<DELAY=-1>", "<REM>"}), "FF FF"},
        {"<0><DELAY=20><REM>", "00 14"},
    };
    for (const Case& c : cases) {
        Folder folder;
        Translation t = translate(folder, c.stencil);
        EXPECT_EQ(t.outcome.status, 0) << c.stencil << t.outcome.err;
        EXPECT_EQ(hex(t.image, 1, 2), c.delay) << c.stencil;
        // <REM> is there because a stencil without a body is an error, yet it adds no bytes: 463
        // and the final mark make 464.
        EXPECT_EQ(t.image.size(), 464u) << c.stencil;
    }
}

TEST(Translation, ErrorsNameTheirPlace) {
    // The place is the token's "<" for what is wrong with a token, the
    // character itself for a character, and the end of the file where the
    // file ends too early.
    struct Case {
        std::string stencil;
        // Counted from 1, like the column.
        int line;
        int column;
        // Part of the message, looked for behind the place.
        std::string reason;
    };
    const std::string head = HEADER;
    const std::vector<Case> cases = {
        {"", 1, 1, "the file is empty: a stencil begins with a <0> line and a <DELAY=n> line"},
        {"\r\n\r\n", 3, 1, "the file holds nothing but line ends"},
        {crlf_lines({"<0>", " <DELAY=20>", "<1>a"}), 2, 1,
         "the second line must be <DELAY=n>: the blank in front of its '<' opens the token"},
        {head + "<1>caf\xc3\xa9", 3, 7,
         "'\xc3\xa9' (U+00E9) is no character of the US keyboard (text must be ASCII)"},
        {"<", 1, 1, "the file ends inside this token"},
        {"\r\n\r\n  <0", 3, 1, "the file ends inside this token"}, // it opens with the blank
        {"<0>", 1, 4, "ends after its first line"},
        {crlf_lines({"<0>"}), 2, 1, "ends after its first line"},
        {crlf_lines({"<VERSION 2>", "<DELAY=20>", "<REM>"}), 1, 1, "this one has the number 2"},
        {crlf_lines({"<0>", "<DELAYS=20>", "<REM>"}), 2, 1, "must be <DELAY=n>, not 'DELAYS'"},
        {crlf_lines({"<0>", "<RDELAY=20>", "<REM>"}), 2, 1, "must be <DELAY=n>, not 'RDELAY'"},
        {crlf_lines({"<0>", "<DELAY=20>"}), 3, 1, "no body"},
        {"<0>\r\n<DELAY=20>", 2, 11, "no body"},
        {head + "<OUT=256>", 3, 1,
         "<OUT=256> needs a raw byte 1..255: only the low eight bits of 256 count, and they are 0"},
        {head + "ab<OUT=0>", 3, 3, "<OUT=0> needs a raw byte 1..255: 0 cannot be sent"},
        {head + "<1><out=0x1b>", 3, 4,
         "<out=0x1b> needs a raw byte 1..255: '0x1b' is no decimal number, and only its leading 0 "
         "is read; write <OUT=27>"},
        {head + "<OUT = 7>", 3, 1, "a blank before the number makes it read as 0"},
        {head + "\r\n<OUT>", 4, 1, "<OUT> needs a raw byte 1..255"},
        {head + "<0>", 3, 1, "key number 0 is out of range 1..230"},
        {head + "<1>x<231>", 3, 5, "key number 231 is out of range 1..230"},
        {head + "<KEY=231>", 3, 1, "key number 231 is out of range 1..230"},
        {head + "<KEY = 7>", 3, 1, "a blank before the number makes it read as 0"},
        {head + "<-5>", 3, 1, "key number -5 is out of range 1..230"},
        {head + "< F1>", 3, 1, "a token needs a key name or a key number"},
        {head + "<1>ab<F13>", 3, 6, "unknown key name 'F13'"},
        {head + "<REM a>b>", 3, 9, "'>' cannot stand in text; write <>>"},
        {head + "A\tB", 3, 2, "a TAB cannot stand in text; write <TAB>"},
        {head + "\x1b", 3, 1, "control byte 0x1B"},
        {head + "\x7f", 3, 1, "control byte 0x7F"},
        {head + "\x80", 3, 1, "byte 0x80 is no character"},
        {head + "\xfe", 3, 1, "byte 0xFE is no character"},
        {head + "<1>x\r\n  <REM\r\nstill in the comment", 4, 3, "the file ends inside this token"},
        {head + "<REM the end\x1a>", 3, 1,
         "the byte 0x1A on line 3 ends the stencil inside this token: no '>' closes it"},
        {head + "<>abc\r\n>D>", 3, 1, "unknown key name '>ABC'"}, // where the token opened
        // Every line end counts as an editor counts it: LF alone, CR alone, CR LF.
        {"<0>\n<DELAY=20>\nab>", 3, 3, "'>' cannot stand in text"},
        {"<0>\r\n<DELAY=20>\n\r\nab>", 4, 3, "'>' cannot stand in text"},
        {"<0>\r<DELAY=20>\r\r>", 4, 1, "'>' cannot stand in text"},
    };
    for (const Case& c : cases) {
        Folder folder;
        Translation t = translate(folder, c.stencil);
        EXPECT_EQ(t.outcome.status, 2) << c.stencil;
        std::string place =
            "s.tpd:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": error: ";
        // Searched for anywhere, since warnings may come first: the stencil whose line ends are
        // all plain line feeds gets one about them before its error.
        std::size_t at = t.outcome.err.find(place);
        EXPECT_NE(at, std::string::npos) << c.stencil << " gave " << t.outcome.err;
        // Starting at the place keeps words in an earlier message from passing for the reason. If
        // the place was not found, this search starts at npos and fails too.
        EXPECT_NE(t.outcome.err.find(c.reason, at), std::string::npos)
            << c.stencil << " gave " << t.outcome.err;
        EXPECT_TRUE(t.outcome.out.empty());
        EXPECT_TRUE(t.image.empty()) << "a failed translation writes no image";
    }
}

// Everything behind the message line is compared whole, so an additional message or a caret one
// blank off fails the case.
TEST(Diagnostics, ErrorShowsItsLineWithACaretUnderTheColumn) {
    struct Case {
        std::string body;
        std::string shown; // standard error behind the first line
    };
    // The '>' stands at column 204, behind "<1>" and 200 letters. The excerpt keeps 60 characters
    // in front of it and 160 in all, so 99 of the 150 letters behind it remain. With the leading
    // "..." the caret needs 3 + 60 = 63 blanks.
    const std::string long_line = "<1>" + std::string(200, 'a') + ">" + std::string(150, 'b');
    const std::vector<Case> cases = {
        {"<1>ab<F13>cd\r\n<2>", "<1>ab<F13>cd\n     ^\n"},
        // The fix under the caret, as compilers show theirs.
        {"<1>x>", "<1>x>\n    ^\n    <>>\n"},
        {"<1>a\tb",
         "<1>a    b\n    ^\n    <TAB>\n"}, // a TAB shown as blanks up to the next tab stop
        {"<1>\x80", "<1><80>\n   ^\n"},
        {"", "\n^\n"}, // no body: the file ends on an empty line, behind the last line end
        {"<REM not closed\r\nnor here", "<REM not closed\n^\n"},
        {long_line, "..." + std::string(60, 'a') + ">" + std::string(99, 'b') + "...\n" +
                        std::string(63, ' ') + "^\n" + std::string(63, ' ') + "<>>\n"},
    };
    for (const Case& c : cases) {
        Folder folder;
        Translation t = translate(folder, HEADER + c.body);
        EXPECT_EQ(t.outcome.status, 2);
        std::size_t first_end = t.outcome.err.find('\n');
        // Must stop the test here: npos + 1 is 0, and the comparison below would take the whole
        // text for the excerpt.
        ASSERT_NE(first_end, std::string::npos) << t.outcome.err;
        EXPECT_EQ(t.outcome.err.substr(first_end + 1), c.shown) << t.outcome.err;
    }
}

// A pipe cannot be read a second time, so an excerpt can be made only from bytes the reader still
// holds. What is gone must be left out, while the message keeps its right line and column.
TEST(Diagnostics, AStencilFromAPipeShowsWhatItStillHolds) {
    struct Case {
        std::string body;
        std::string err;
    };
    // Long enough that the start of the token is no longer held when its '>' arrives.
    const std::string tail(70000, 'x');
    // In the second case the comment closes at column 5 + 70000 + 1 = 70006 and the stray '>'
    // follows at 70007; the 60 characters in front of it are 59 letters and the closing '>'. In
    // the third the name is cut to 11 characters, F13 and eight X.
    const std::vector<Case> cases = {
        {"<1>ab<F13>cd\r\n", "s.tpd:3:6: error: unknown key name 'F13'\n<1>ab<F13>cd\n     ^\n"},
        // The line around the place is still read, far behind its start.
        {"<REM " + tail + ">>", "s.tpd:3:70007: error: '>' cannot stand in text; write <>>\n..." +
                                    std::string(59, 'x') + ">>\n" + std::string(63, ' ') + "^\n" +
                                    std::string(63, ' ') + "<>>\n"},
        // The token's line is long gone: no excerpt.
        {"<F13" + tail + ">", "s.tpd:3:1: error: unknown key name 'F13XXXXXXXX'\n"},
    };
    for (const Case& c : cases) {
        Folder folder;
        // Checked before the thread exists, since an ASSERT that returned past a running thread
        // would end the whole process.
        ASSERT_EQ(::mkfifo((folder / "s.tpd").c_str(), 0600), 0);
        std::string stencil = HEADER + c.body;
        // Opening a named pipe for writing waits until someone opens it for reading. The writer
        // therefore needs a thread of its own beside run_tool; done in this thread, it would wait
        // forever.
        std::thread writer([&] {
            int fd = ::open((folder / "s.tpd").c_str(), O_WRONLY);
            for (std::size_t done = 0; fd >= 0 && done < stencil.size();) {
                // A few bytes at a time, as a slow writer gives them.
                ssize_t n = ::write(fd, stencil.data() + done,
                                    std::min<std::size_t>(stencil.size() - done, 4000));
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            // Closing the write end is what lets the tool see the end of the stencil.
            if (fd >= 0) ::close(fd);
        });
        test::Outcome outcome = run_tool(folder, {"--check", "s"});
        // The thread uses `folder` and `stencil` by reference, so it has to finish before they go
        // at the end of this pass.
        writer.join();
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, c.err);
    }
}

// The stencils here are odd but valid: each still translates with status 0 and its OK line, and
// the remarks go to standard error alone.
TEST(Diagnostics, WarningsNameWhatAStencilWriterSees) {
    struct Case {
        std::string body;               // behind the standard header
        std::vector<std::string> lines; // each begins a line of standard error, in this order
    };
    // A token runs to the first '>', wherever that is, so an open comment swallows the '<1>' of
    // the next line. Modifiers are counted within one definition, where each pair is a press and a
    // release: three <SHIFT> leave one over, and the warning names the last, at column 20. <RE->
    // and <-PEAT> must also meet within one definition.
    const std::vector<Case> cases = {
        {crlf_lines({"<REM key 1 types abc", "<1>abc", "<2>def"}),
         {"s.tpd:3:1: warning: this comment is not closed on its line: it ends only at the first "
          "'>', on line 4",
          "<REM key 1 types abc", "^",
          "s.tpd:4:1: note: swallowed here: '<1>' belongs to the comment opened on line 3, so it "
          "is no token of its own",
          "<1>abc", "^"}},
        {crlf_lines({"<1>a<F1 ", " <2>b"}),
         {"s.tpd:3:5: warning: this token is not closed on its line: it ends only at the first "
          "'>', on line 4",
          "s.tpd:4:2: note: swallowed here: '<2>'"}},
        {crlf_lines({"<5>a", "<6>b", "  <5>c"}),
         {"s.tpd:5:3: warning: key 5 is defined again here: its definition on line 3 is dead",
          "  <5>c", "  ^", "s.tpd:3:1: note: the earlier definition of key 5", "<5>a", "^"}},
        {crlf_lines({"<1>a<DELAY = 300>"}),
         {"s.tpd:3:5: warning: this delay reads as 0: only the first blank or '=' may stand "
          "between DELAY and the number"}},
        {crlf_lines({"<1><RE->a", "<2>b"}),
         {"s.tpd:3:4: warning: this <RE-> has no <-PEAT> behind it in the definition of key 1"}},
        {crlf_lines({"<1>a<-PEAT>"}),
         {"s.tpd:3:5: warning: this <-PEAT> has no <RE-> before it in the definition of key 1"}},
        {crlf_lines({"<RE->", "<1>a<-PEAT>"}),
         {"s.tpd:3:1: warning: this <RE-> has no <-PEAT> behind it before the first key",
          "s.tpd:4:5: warning: this <-PEAT> has no <RE-> before it in the definition of key 1"}},
        {crlf_lines({"<1><SHIFT>a", "<2>b"}),
         {"s.tpd:3:4: warning: <SHIFT> presses Shift, and nothing in the definition of key 1 "
          "gives <SHIFT> again to release it: Shift may stay held"}},
        {crlf_lines({"<1><ctrl>a<ALT>b"}),
         {"s.tpd:3:4: warning: <CTRL> presses Ctrl", "s.tpd:3:11: warning: <ALT> presses Alt"}},
        {crlf_lines({"<1><SHIFR>a<EALT>b", "<2><ECTRL>c"}),
         {"s.tpd:3:4: warning: <SHIFR> presses right Shift",
          "s.tpd:3:12: warning: <EALT> presses right Alt",
          "s.tpd:4:4: warning: <ECTRL> presses right Ctrl"}},
        {crlf_lines({"<1><SHIFT>a<SHIFT>b<SHIFT>"}),
         {"s.tpd:3:20: warning: <SHIFT> is given 3 times in the definition of key 1, an odd "
          "number: Shift may stay held"}},
    };
    for (const Case& c : cases) {
        Folder folder;
        Translation t = translate(folder, HEADER + c.body);
        EXPECT_EQ(t.outcome.status, 0) << c.body << t.outcome.err;
        EXPECT_EQ(t.outcome.out.rfind("s.tpd: OK, ", 0), 0u) << c.body;
        std::vector<std::string> err_lines;
        for (std::size_t from = 0, end; (end = t.outcome.err.find('\n', from)) != std::string::npos;
             from = end + 1)
            err_lines.push_back(t.outcome.err.substr(from, end - from));
        // Moves only forward through the lines, so the expected ones must appear in the given
        // order, while other lines may stand between them.
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            while (at < err_lines.size() && err_lines[at].rfind(line, 0) != 0) ++at;
            EXPECT_LT(at, err_lines.size()) << c.body << ": no line '" << line << "' in order in\n"
                                            << t.outcome.err;
            // Steps past the match, so that the second "^" of a case cannot be satisfied by the
            // first. After a miss the index lies beyond the end, and the remaining lines of the
            // case fail as well.
            ++at;
        }
    }
}

TEST(Diagnostics, AHundredWarningsAreShownAndTheRestCounted) {
    Folder folder;
    std::string body;
    // Each pair gives one warning: the comment ends only at the '>' of the "<1>" below it. That
    // swallows the key, so key 1 is never defined and no warnings about a second definition mix
    // into the count.
    for (int i = 0; i < 150; ++i) body += "<REM open\r\n<1>\r\n";
    Translation t = translate(folder, HEADER + body);
    EXPECT_EQ(t.outcome.status, 0);
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = t.outcome.err.find(": warning: ", at)) != std::string::npos;
         ++at)
        ++warnings;
    EXPECT_EQ(warnings, 100u);
    EXPECT_NE(t.outcome.err.find("\ns.tpd: note: more than 100 warnings; the rest are not shown\n"),
              std::string::npos);
}

// The place 1:4 is the line feed itself, behind the three characters of "<0>". The text is
// compared from the very start of standard error, so this warning has to come first.
TEST(Diagnostics, LineFeedsWithoutCarriageReturnsAreWarnedOf) {
    Folder folder;
    Translation t = translate(folder, "<0>\n<DELAY=20>\n<1>a\n");
    EXPECT_EQ(t.outcome.status, 0);
    EXPECT_EQ(t.outcome.err.rfind("s.tpd:1:4: warning: this line ends in a line feed, and no line "
                                  "of the stencil ends in a carriage return: the screen counts "
                                  "lines by carriage returns, so its ERROR LINE NUMBER will say 1 "
                                  "wherever the error is; stencils use CR LF line ends (convert "
                                  "with 'unix2dos FILE' from the Debian package dos2unix, or "
                                  "':set ff=dos' in Vim)\n<0>\n   ^\n",
                                  0),
              0u)
        << t.outcome.err;
    // It comes before the error it makes hard to find.
    t = translate(folder, "<0>\n<DELAY=20>\n<1>a>\n");
    EXPECT_EQ(t.outcome.status, 2);
    // A warning that is missing altogether fails here too, because find then gives npos, the
    // largest value.
    EXPECT_LT(t.outcome.err.find("warning: this line ends in a line feed"),
              t.outcome.err.find("s.tpd:3:5: error: '>' cannot stand in text"));
}

// The counterpart of the warnings above: Shift, Ctrl and Alt are given in pairs, <RE-> is closed
// within its key, and the comment over two lines swallows no token. The second body also shows
// that a last line without a line end is accepted silently.
TEST(Diagnostics, CleanStencilsAndTheExamplesGiveNoWarning) {
    Folder folder;
    for (const std::string& body :
         {crlf_lines({"<1><SHIFT>a<SHIFT><RE->b<-PEAT>", "<2><CTRL>c<CTRL><DELAY=300><DELAY 20>",
                      "<REM a comment over", "two lines>", "<3>!<ALT><F4><ALT>"}),
          std::string("<1>a\r\n<2>b")}) {
        Translation t = translate(folder, HEADER + body);
        EXPECT_EQ(t.outcome.status, 0);
        EXPECT_EQ(t.outcome.err, "") << body;
    }
    // Named without their extension, which the tool adds also behind a path.
    for (const char* example : {"keypad", "editor"}) {
        test::Outcome outcome =
            run_tool(folder, {"--check", std::string(TKLDR_EXAMPLES) + "/" + example});
        EXPECT_EQ(outcome.status, 0) << example;
        EXPECT_EQ(outcome.err, "") << example;
    }
}

// A check reports every error, each at its line; the normal run still
// stops at the first, as its screen shows.
TEST(Diagnostics, ACheckReportsEveryErrorAndANormalRunTheFirst) {
    Folder folder;
    folder.write("s.tpd", HEADER + crlf_lines({"<1><ENTR>", "<2>a>b", "<231>c"}));
    const std::vector<std::string> errors = {
        "s.tpd:3:4: error: unknown key name 'ENTR'; did you mean <ENTER>?",
        "s.tpd:4:5: error: '>' cannot stand in text; write <>>",
        "s.tpd:5:1: error: key number 231 is out of range 1..230"};
    test::Outcome text = run_tool(folder, {"--check", "s"});
    EXPECT_EQ(text.status, 2);
    std::vector<std::string> said;
    // Picks out the message lines; the excerpts and carets between them do not carry the file's
    // name.
    for (std::size_t at = 0; (at = text.err.find("s.tpd:", at)) != std::string::npos; ++at)
        said.push_back(text.err.substr(at, text.err.find('\n', at) - at));
    EXPECT_EQ(said, errors) << text.err;

    test::Outcome json = run_tool(folder, {"--check", "--format=json", "s"});
    std::vector<int> lines;
    // The report is an array, and the only stencil checked is its first element. Output that is
    // not JSON makes parse throw, which fails the test.
    const nlohmann::json report = nlohmann::json::parse(json.out);
    for (const auto& d : report[0]["diagnostics"])
        if (d["severity"] == "error") lines.push_back(d["line"]);
    EXPECT_EQ(lines, (std::vector<int>{3, 4, 5})) << json.out;

    // Ends at the error before the prompt, so the "y" is not needed; the first error must appear
    // and the second must not.
    test::Outcome run = run_tool(folder, {"s", "1"}, "y");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(errors[0]), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(errors[1]), std::string::npos) << run.err;
}

// --fix applies an error's one correction and the line ends, never a
// suggestion that changes what a key types, nor a guess between two names.
TEST(Diagnostics, FixAppliesTheCertainFixesInPlace) {
    Folder folder;
    folder.write("three.tpd", std::string("<0>\n<DELAY=20>\n<1><ENTR>\n<2>a\tb<UP>\n"));
    // PGDP is one letter away from both PGUP and PGDN, so there is no single correction and the
    // file must keep its bytes.
    const std::string tie = HEADER + "<1><PGDP>\r\n";
    folder.write("tie.tpd", tie);
    test::Outcome outcome = run_tool(folder, {"--check", "--fix", "three", "tie"});
    // The status is 2 because of tie.tpd, although the other stencil is free of errors once it is
    // corrected.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(folder.read_text("three.tpd"), HEADER + crlf_lines({"<1><ENTER>", "<2>a<TAB>b<UP>"}));
    EXPECT_EQ(folder.read_text("tie.tpd"), tie);
    // Behind the 463 bytes come FF 5A for key 1, FF 1C 0D 32 75 for key 2 and the final mark,
    // eight bytes in all: 471.
    EXPECT_EQ(outcome.out, "three.tpd: OK, 471 bytes, 2 keys defined\n");
    // The warning about <UP> has its column in the corrected text: the TAB byte has become the
    // five characters of <TAB>, which moves <UP> from column 7 to 11. It is only warned of, and
    // the file keeps it.
    for (const char* said :
         {"three.tpd:3:4: fixed: '<ENTR>' is now '<ENTER>'\n",
          "three.tpd:4:5: fixed: '<09>' is now '<TAB>'\n",
          "three.tpd:1:4: fixed: 4 line ends are now CR LF\n",
          "three.tpd:4:11: warning: <UP> is the keypad 8 key",
          "tie.tpd:3:4: error: unknown key name 'PGDP'; did you mean <PGUP> or <PGDN>?"})
        EXPECT_NE(outcome.err.find(said), std::string::npos) << said << "\n" << outcome.err;
}

// The same stencil goes through a check and a normal run, each writing its own image file, and the
// two must agree byte for byte.
TEST(Diagnostics, ANormalRunWarnsOnStandardErrorAndKeepsItsScreenAndImage) {
    Folder folder;
    const std::string stencil = HEADER + crlf_lines({"<1>a", "<1>b"});
    Translation checked = translate(folder, stencil);
    test::Outcome run = run_tool(folder, {"--image", "run.img", "s", "1"}, "y");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("DOWNLOAD SUCCESSFUL"), std::string::npos);
    EXPECT_EQ(run.out.find("warning"), std::string::npos);
    EXPECT_NE(run.err.find("s.tpd:4:1: warning: key 1 is defined again here"), std::string::npos)
        << run.err;
    EXPECT_EQ(folder.read("run.img"), checked.image);
    // The first definition of key 1, 1C, stays in the stream although only the second, 32, is in
    // use.
    EXPECT_EQ(hex(checked.image, 463), "FF 1C FF 32 FF");
}

TEST(Translation, ImageStopsAtItsCapacity) {
    struct Case {
        std::string body;
        int status;
    };
    // The room for definitions with their final mark: 32305 bytes.
    const std::size_t room = 32768 - 463;
    // 32304 letters and the mark fill the image exactly. <OUT=1> takes three bytes, FC 01 00, so
    // with the mark it leaves room for 32301 letters, and 32302 are one too many. The "!" in the
    // last case needs three bytes where one is left, so the image ends with an error rather than
    // with part of a character.
    const std::vector<Case> cases = {
        {std::string(room - 1, 'A'), 0}, // ends exactly at 32768
        {std::string(room, 'A'), 6},     // the final KEY_MARK would not fit
        {std::string(room - 4, 'A') + "<OUT=1>", 0},
        {std::string(room - 3, 'A') + "<OUT=1>", 6}, // nor the closing RAW_END
        {std::string(room - 1, 'A') + "\r\n!", 6},
    };
    for (const Case& c : cases) {
        Folder folder;
        Translation t = translate(folder, HEADER + c.body);
        EXPECT_EQ(t.outcome.status, c.status) << t.outcome.err;
        if (c.status == 0) {
            EXPECT_EQ(t.image.size(), 32768u);
            // The last of the 32768 bytes is the mark, so a full image is still a complete one.
            EXPECT_EQ(t.image.back(), 0xFF);
        } else {
            // Needs the fresh folder of each pass, since an image from the case before would still
            // be there.
            EXPECT_TRUE(t.image.empty());
            EXPECT_NE(t.outcome.err.find("error: the stencil image would grow past 32768 bytes"),
                      std::string::npos)
                << t.outcome.err;
        }
    }
}

// An image from an earlier run must survive a failed one with its bytes unchanged, rather than be
// emptied or removed before the translation is known to be good.
TEST(Translation, FailedTranslationLeavesAnExistingImageAlone) {
    Folder folder;
    folder.write("s.img", std::string("old image"));
    folder.write("s.tpd", HEADER + ">");
    EXPECT_EQ(run_tool(folder, {"--check", "--image", "s.img", "s"}).status, 2);
    EXPECT_EQ(folder.read_text("s.img"), "old image");
}

} // namespace
