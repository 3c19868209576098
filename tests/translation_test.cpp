// Stencils translated by the tool itself (tkldr --check --image), compared
// byte for byte with the images they must give.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::crlf_lines;
using test::Folder;
using test::hex;
using test::run_tool;

const std::string HEADER = crlf_lines({"<0>", "<DELAY=20>"});

struct Translation {
    test::Outcome outcome;
    std::vector<std::uint8_t> image;
};

Translation translate(const Folder& folder, const std::string& stencil) {
    folder.write("s.tpd", stencil);
    Translation t;
    t.outcome = run_tool(folder, {"--check", "--image", "s.img", "s"});
    t.image = folder.read("s.img");
    return t;
}

// The definition stream (index 463 on) of a stencil with the standard header.
std::string stream_of(const std::string& body) {
    Folder folder;
    Translation t = translate(folder, HEADER + body);
    EXPECT_EQ(t.outcome.status, 0) << t.outcome.err;
    return hex(t.image, 463);
}

TEST(Translation, ImageExampleWithRelocatableKeyTable) {
    Folder folder;
    Translation t =
        translate(folder, HEADER + crlf_lines({"<1>Ab!", "<2><EUP><DELAY 300><RDELAY>",
                                               "<3><OUT 27><OUT 255><RE-><F7><-PEAT>"}));
    ASSERT_EQ(t.outcome.status, 0) << t.outcome.err;
    EXPECT_EQ(t.outcome.out, "s.tpd: OK, 487 bytes, 3 keys defined\n");
    ASSERT_EQ(t.image.size(), 487u);
    EXPECT_EQ(hex(t.image, 0, 9), "00 00 14 01 D0 01 D6 01 DF");
    EXPECT_EQ(hex(t.image, 9, 454), hex(std::vector<std::uint8_t>(454, 0)));
    EXPECT_EQ(hex(t.image, 463),
              "FF 1C 32 12 16 12 FF FD 75 FE 01 2C FE 00 14 FF FC 1B FF 00 FB 83 FA FF");
}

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

TEST(Translation, BodyElements) {
    struct Case {
        std::string body;
        std::string stream;
    };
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

TEST(Translation, KeyNumbersAndTheKeyTable) {
    Folder folder;
    Translation t = translate(folder, HEADER + "AB<7>C<KEY=9><230><5>A<5>B<3>");
    ASSERT_EQ(t.outcome.status, 0) << t.outcome.err;
    EXPECT_EQ(hex(t.image, 463), "1C 32 FF 21 FF FF FF 1C FF 32 FF FF");
    // Text before the first key belongs to no key: key 7 starts at 466.
    EXPECT_EQ(hex(t.image, 2 * 7 + 1, 2), "01 D2");
    EXPECT_EQ(hex(t.image, 2 * 9 + 1, 2), "01 D4");
    EXPECT_EQ(hex(t.image, 461, 2), "01 D5");
    // Defined twice: the later definition counts; the earlier stays unreferenced.
    EXPECT_EQ(hex(t.image, 2 * 5 + 1, 2), "01 D8");
    // An empty definition points at the final KEY_MARK.
    EXPECT_EQ(hex(t.image, 2 * 3 + 1, 2), "01 DA");
    EXPECT_EQ(t.image.size(), 475u);
    EXPECT_EQ(hex(t.image, 0, 3), "00 00 14");
    EXPECT_EQ(t.outcome.out, "s.tpd: OK, 475 bytes, 5 keys defined\n");
}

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
    ASSERT_EQ(names.size(), 67u);
    std::string body, expected;
    for (const auto& [name, bytes] : names) {
        body += "<" + name + ">";
        expected += bytes + " ";
    }
    EXPECT_EQ(stream_of(body), expected + "FF");
}

TEST(Translation, EveryCharacter) {
    // Characters 0x20 to 0x7E but for "<" and ">", in byte order.
    const std::string characters =
        " !\"#$%&'()*+,-./"
        "0123456789:;=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    const std::string expected =
        "29 12 16 12 12 52 12 12 26 12 12 25 12 12 2E 12 12 3D 12 52 12 46 12 12 45 12 12 3E 12 "
        "12 55 12 41 4E 49 4A 45 16 1E 26 25 2E 36 3D 3E 46 12 4C 12 4C 55 12 4A 12 12 1E 12 "
        "1C 32 21 23 24 2B 34 33 43 3B 42 4B 3A 31 44 4D 15 2D 1B 2C 3C 2A 1D 22 35 1A "
        "54 5D 5B 12 36 12 12 4E 12 0E "
        "1C 32 21 23 24 2B 34 33 43 3B 42 4B 3A 31 44 4D 15 2D 1B 2C 3C 2A 1D 22 35 1A "
        "12 54 12 12 5D 12 12 5B 12 12 0E 12 FF";
    EXPECT_EQ(stream_of(characters), expected);
}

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
        EXPECT_EQ(t.image.size(), 464u) << c.stencil;
    }
}

TEST(Translation, ErrorsNameTheirLine) {
    struct Case {
        std::string stencil;
        int line;
        std::string reason;
    };
    const std::string head = HEADER;
    const std::vector<Case> cases = {
        {"", 1, "end of file inside a token opened on line 1"},
        {"<", 1, "end of file inside a token opened on line 1"},
        {"<0>", 1, "ends after its first line"},
        {crlf_lines({"<0>"}), 2, "ends after its first line"},
        {crlf_lines({"<VERSION 2>", "<DELAY=20>", "<REM>"}), 1, "this one has the number 2"},
        {crlf_lines({"<0>", "<DELAYS=20>", "<REM>"}), 2, "must be <DELAY=n>, not 'DELAYS'"},
        {crlf_lines({"<0>", "<RDELAY=20>", "<REM>"}), 2, "must be <DELAY=n>, not 'RDELAY'"},
        {crlf_lines({"<0>", "<DELAY=20>"}), 3, "no body"},
        {"<0>\r\n<DELAY=20>", 2, "no body"},
        {head + "<OUT=256>", 3, "<OUT> needs a raw byte 1..255"},
        {head + "<OUT=0>", 3, "<OUT> needs a raw byte 1..255"},
        {head + "\r\n<OUT>", 4, "<OUT> needs a raw byte 1..255"},
        {head + "<0>", 3, "key number 0 is out of range 1..230"},
        {head + "<231>", 3, "key number 231 is out of range 1..230"},
        {head + "<KEY=231>", 3, "key number 231 is out of range 1..230"},
        {head + "<-5>", 3, "key number -5 is out of range 1..230"},
        {head + "< F1>", 3, "a token needs a key name or a key number"},
        {head + "<F13>", 3, "unknown key name 'F13'"},
        {head + "<REM a>b>", 3, "'>' cannot stand in text; write <>>"},
        {head + "A\tB", 3, "a TAB cannot stand in text; write <TAB>"},
        {head + "\x1b", 3, "control byte 0x1B"},
        {head + "\x7f", 3, "control byte 0x7F"},
        {head + "\x80", 3, "byte 0x80 is no character"},
        {head + "\xfe", 3, "byte 0xFE is no character"},
        {head + "<REM\r\nstill in the comment", 4, "end of file inside a token opened on line 3"},
        {head + "<REM the end\x1a>", 3, "end of file inside a token opened on line 3"},
        {head + "<>abc\r\n>D>", 4, "unknown key name '>ABC'"},
        {"<0>\n<DELAY=20>\n>", 1, "'>' cannot stand in text"}, // line feeds alone count no line
        {"<0>\r<DELAY=20>\r\r>", 4, "'>' cannot stand in text"},
    };
    for (const Case& c : cases) {
        Folder folder;
        Translation t = translate(folder, c.stencil);
        EXPECT_EQ(t.outcome.status, 2) << c.stencil;
        EXPECT_EQ(t.outcome.err.rfind("s.tpd:" + std::to_string(c.line) + ": error: ", 0), 0u)
            << c.stencil << " gave " << t.outcome.err;
        EXPECT_NE(t.outcome.err.find(c.reason), std::string::npos)
            << c.stencil << " gave " << t.outcome.err;
        EXPECT_TRUE(t.outcome.out.empty());
        EXPECT_TRUE(t.image.empty()) << "a failed translation writes no image";
    }
}

TEST(Translation, ImageStopsAtItsCapacity) {
    struct Case {
        std::string body;
        int status;
    };
    const std::size_t room = 32768 - 463;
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
            EXPECT_EQ(t.image.back(), 0xFF);
        } else {
            EXPECT_TRUE(t.image.empty());
            EXPECT_NE(t.outcome.err.find("error: the stencil image would grow past 32768 bytes"),
                      std::string::npos)
                << t.outcome.err;
        }
    }
}

TEST(Translation, FailedTranslationLeavesAnExistingImageAlone) {
    Folder folder;
    folder.write("s.img", std::string("old image"));
    folder.write("s.tpd", HEADER + ">");
    EXPECT_EQ(run_tool(folder, {"--check", "--image", "s.img", "s"}).status, 2);
    EXPECT_EQ(folder.read_text("s.img"), "old image");
}

} // namespace
