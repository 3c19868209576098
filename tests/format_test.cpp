// The canonical form: one spelling for each token, each key definition on a
// line of its own, comments and text kept; the image of the formatted
// stencil is the original's, and formatting it again changes nothing.

#include "stencil/format.hpp"
#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test::crlf_lines;

const std::string HEAD = "<0>\r\n<DELAY=20>\r\n";

// The two properties, for any stencil that translates.
void expect_same_image_and_idempotent(const std::string& text) {
    stencil::Formatted once = stencil::format_stencil(text);
    ASSERT_TRUE(once.ok) << text;
    stencil::Result again = stencil::translate_text(once.text);
    ASSERT_EQ(again.status, 0) << once.text;
    EXPECT_EQ(again.image, once.translation.image) << "the image changed:\n" << once.text;
    stencil::Formatted twice = stencil::format_stencil(once.text);
    EXPECT_EQ(twice.text, once.text) << "not idempotent, from:\n" << text;
}

TEST(Format, WritesEachTokenInOneSpelling) {
    struct Case {
        std::string text, formatted;
    };
    const std::vector<Case> cases = {
        {"<00>\r\n<delay 20>\r\n<1>ab<enter>", HEAD + "<1>ab<ENTER>\r\n"},
        {HEAD + "<+05>x<Shift>y<shift><DELAY 300><rdelay><out 27><re->z<-peat>",
         HEAD + "<5>x<SHIFT>y<SHIFT><DELAY=300><RDELAY><OUT=27><RE->z<-PEAT>\r\n"},
        // The blank after DELAY makes this delay 0; the form says so.
        {HEAD + "<1>a<DELAY = 300>", HEAD + "<1>a<DELAY=0>\r\n"},
        // Each key definition starts a line; text and blanks in it stay.
        {HEAD + "<1>a b <2> c<3>", HEAD + "<1>a b \r\n<2> c\r\n<3>\r\n"},
        // Comments as written, their word in capitals; at most one empty line.
        {HEAD + "<rem Keep  THIS>\r\n\r\n\r\n\r\n<1>a\r\n",
         HEAD + "<REM Keep  THIS>\r\n\r\n<1>a\r\n"},
        // Only the name of a token is read: the rest goes.
        {HEAD + "<1><ENTER twice>", HEAD + "<1><ENTER>\r\n"},
        // What the reader drops goes; the end byte and what it leaves stay.
        {HEAD + "<1>a" + std::string(1, '\0') + "b\r\n\x1A junk", HEAD + "<1>ab\r\n\x1A junk"},
    };
    for (const Case& c : cases) {
        stencil::Formatted formatted = stencil::format_stencil(c.text);
        ASSERT_TRUE(formatted.ok) << c.text;
        EXPECT_EQ(formatted.text, c.formatted);
        expect_same_image_and_idempotent(c.text);
    }
}

TEST(Format, KeepsTheTextsOwnLineEnds) {
    EXPECT_EQ(stencil::format_stencil("<0>\n<delay=5>\n<1>a<2>b").text,
              "<0>\n<DELAY=5>\n<1>a\n<2>b\n");
    EXPECT_EQ(stencil::format_stencil("<0>\n<DELAY=5>\n<1>a", "\r\n").text,
              "<0>\r\n<DELAY=5>\r\n<1>a\r\n");
}

TEST(Format, RefusesAStencilWithAnError) {
    stencil::Formatted formatted = stencil::format_stencil(HEAD + "<1><ENTR>");
    EXPECT_FALSE(formatted.ok);
    EXPECT_TRUE(formatted.text.empty());
    ASSERT_NE(formatted.translation.error(), nullptr);
    EXPECT_EQ(formatted.translation.error()->rule, "unknown-key-name");
}

TEST(Format, EveryExampleKeepsItsImage) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TKLDR_SOURCE_DIR) + "/examples")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        SCOPED_TRACE(entry.path().string());
        expect_same_image_and_idempotent(text.str());
    }
}

// Random stencils from pieces written every way the reader allows.
TEST(Format, RandomStencilsKeepTheirImage) {
    const std::vector<std::string> heads = {HEAD, "<0>\n<delay 7>\n", "\r\n<00>\r<Delay=3>"};
    const std::vector<std::string> pieces = {"<1>",
                                             "<230>",
                                             "<007>",
                                             "<+9>",
                                             "<enter>",
                                             "<Shift>",
                                             "<SHIFT>",
                                             "<delay=50>",
                                             "<DELAY 7>",
                                             "<DELAY = 3>",
                                             "<rdelay>",
                                             "<out=27>",
                                             "<OUT 200>",
                                             "<re->",
                                             "<-peat>",
                                             "<rem a comment>",
                                             "<REM over\r\ntwo lines>",
                                             "abc",
                                             " ",
                                             "X",
                                             "\r\n",
                                             "\n",
                                             "\r",
                                             std::string(1, '\0'),
                                             "\r\n\r\n\r\n",
                                             "<esc>",
                                             "<N5>",
                                             "<<>",
                                             "<>>",
                                             "<F1 junk>",
                                             "<ENTER      long long>",
                                             "<eup>"};
    const std::vector<std::string> tails = {"", "\x1A", "\r\n\x1A junk\n"};
    std::mt19937 random(20);
    for (int round = 0; round < 300; ++round) {
        std::string text = heads[random() % heads.size()] + "<1>";
        for (unsigned n = random() % 40; n > 0; --n) text += pieces[random() % pieces.size()];
        text += tails[random() % tails.size()];
        SCOPED_TRACE(text);
        expect_same_image_and_idempotent(text);
    }
}

TEST(Format, TheModePrintsOrRewritesInPlace) {
    test::Folder folder;
    const std::string messy = "<0>\n<delay 20>\n<1>a<enter><2>b";
    const std::string tidy = crlf_lines({"<0>", "<DELAY=20>", "<1>a<ENTER>", "<2>b"});
    const std::string bad = HEAD + "<1><ENTR>";
    folder.write("s.tpd", messy);
    folder.write("bad.tpd", bad);

    test::Outcome shown = test::run_tool(folder, {"--fmt", "s"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, tidy);
    EXPECT_EQ(folder.read_text("s.tpd"), messy);

    test::Outcome rewritten = test::run_tool(folder, {"--fmt", "-i", "s.tpd", "bad"});
    EXPECT_EQ(rewritten.status, 2);
    EXPECT_EQ(rewritten.out, "");
    EXPECT_EQ(rewritten.err, "bad.tpd:3:4: error: unknown key name 'ENTR'; did you mean <ENTER>?\n"
                             "<1><ENTR>\n   ^\n   <ENTER>\n"
                             "tkldr: bad.tpd: not formatted: the stencil has an error\n");
    EXPECT_EQ(folder.read_text("s.tpd"), tidy);
    EXPECT_EQ(folder.read_text("bad.tpd"), bad);

    test::Outcome piped = test::run_tool(folder, {"--fmt", "-"}, messy);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, tidy);

    // Too large for an image: the status of a check, 6, not that of a line error.
    const std::string huge = HEAD + "<1>" + std::string(33000, 'x');
    folder.write("huge.tpd", huge);
    test::Outcome too_large = test::run_tool(folder, {"--fmt", "-i", "huge"});
    EXPECT_EQ(too_large.status, 6);
    EXPECT_TRUE(
        too_large.err.ends_with("tkldr: huge.tpd: not formatted: the stencil has an error\n"))
        << too_large.err;
    EXPECT_EQ(folder.read_text("huge.tpd"), huge);
}

// With a layout the text is that layout's characters: kept as written, in
// their UTF-8 bytes, and the image the same under the layout.
TEST(Format, TheModeReadsTextAsTheLayoutsCharacters) {
    test::Folder folder;
    folder.write("de.tpd", std::string("<0>\n<delay 20>\n<1>zy@\xC3\xA4\xE2\x82\xAC<enter>"));
    const std::string tidy = crlf_lines({"<0>", "<DELAY=20>", "<1>zy@\xC3\xA4\xE2\x82\xAC<ENTER>"});
    test::Outcome shown = test::run_tool(folder, {"--fmt", "--layout", "de", "de"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, tidy);
    folder.write("tidy.tpd", tidy);
    ASSERT_EQ(
        test::run_tool(folder, {"--check", "--layout", "de", "--image", "a.img", "de"}).status, 0);
    ASSERT_EQ(
        test::run_tool(folder, {"--check", "--layout", "de", "--image", "b.img", "tidy"}).status,
        0);
    EXPECT_EQ(folder.read("a.img"), folder.read("b.img"));
    EXPECT_EQ(test::run_tool(folder, {"--fmt", "--layout", "de", "tidy"}).out, tidy);
    // Without the layout the same text is no stencil of the US tables.
    EXPECT_EQ(test::run_tool(folder, {"--fmt", "de"}).status, 2);
}

} // namespace
