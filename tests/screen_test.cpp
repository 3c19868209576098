// The screen of each outcome, as the tool prints it when standard output is
// not a terminal, with the exit status that goes with it.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using test::crlf_lines;
using test::Folder;
using test::run_tool;

// The tests that compare a whole screen put this in front of what they expect, so a single changed
// blank here fails several of them at once.
const std::string BANNER = "\n"
                           "ALVEX TOLVERAN (tm) CONFIGURATION SOFTWARE\n"
                           "VER 4.2  FOR 'AT'  PROGRAMMABLE  TOUCHPADS\n"
                           "LINK: EMULATED 32K, SLOT 1, Y=LOAD\n"
                           "\n";

const std::string GOOD = crlf_lines({"<0>", "<DELAY=20>", "<1>abc"});

std::string counter_rows(int line) {
    return "TRANSLATION IN PROGRESS\nTRANSLATION LINE NUMBER: " + std::to_string(line) + "\n";
}

TEST(Screen, ImproperCommand) {
    Folder folder;
    folder.write("s.tpd", GOOD);
    ::mkdir((folder / "dir.tpd").c_str(), 0755);
    const std::string expected = BANNER + "\n\nIMPROPER COMMAND, EXAMPLE:   TKLDR STENCIL 1\n";
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{}, {"missing"}, {"dir"}, {"s.tpd"}}) {
        test::Outcome outcome = run_tool(folder, arguments, "y");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, expected) << (arguments.empty() ? "" : arguments[0]);
    }
}

TEST(Screen, LineErrorStandsBelowTheCounter) {
    Folder folder;
    folder.write("first.tpd", "<VERSION 2>\r\n<DELAY=20>\r\n<1>a\r\n");
    test::Outcome outcome = run_tool(folder, {"first", "1"}, "y");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, BANNER + counter_rows(1) + "\n      ERROR LINE NUMBER: 1\n");

    folder.write("later.tpd", crlf_lines({"<0>", "<DELAY=20>", "<1>a", "<2>b>"}));
    outcome = run_tool(folder, {"later"}, "y");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, BANNER + counter_rows(4) + "\n      ERROR LINE NUMBER: 4\n");
}

TEST(Screen, LineNumbersDoNotWrap) {
    Folder folder;
    std::string stencil = crlf_lines({"<0>", "<DELAY=20>", "<1>a"});
    for (int i = 0; i < 70000; ++i) stencil += "\r\n";
    folder.write("long.tpd", stencil + ">");
    test::Outcome outcome = run_tool(folder, {"long"}, "y");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, BANNER + counter_rows(70004) + "\n      ERROR LINE NUMBER: 70004\n");
}

// The mark of key 1 is byte 463 of the image, so the letters start at 464 and 32768 - 464 = 32304
// of them fit, one byte each. The next one stands behind the three characters of "<1>", at column
// 3 + 32305 = 32308.
TEST(Screen, StencilTooLarge) {
    Folder folder;
    folder.write("big.tpd", crlf_lines({"<0>", "<DELAY=20>", "<1>" + std::string(40000, 'a')}));
    test::Outcome outcome = run_tool(folder, {"big"}, "y");
    EXPECT_EQ(outcome.status, 6);
    EXPECT_EQ(outcome.out, BANNER + counter_rows(3) + "\nSTENCIL TOO LARGE, LINE: 3\n");
    // The place is the first character that no longer fits.
    EXPECT_EQ(outcome.err.rfind("big.tpd:3:32308: error: the stencil image would grow past 32768 "
                                "bytes\n..." +
                                    std::string(60, 'a'),
                                0),
              0u)
        << outcome.err;
}

// Neither input holds a y in either case, so the prompt is still waiting when the input ends. The
// byte 0x03 comes from a file here, not from a terminal, so it raises no signal and is read like
// the other bytes.
TEST(Screen, KeystrokeInputEndsBeforeTheOperatorAnswers) {
    Folder folder;
    folder.write("s.tpd", GOOD);
    for (const std::string& input : {std::string(), std::string("no\r\nthanks\x03")}) {
        test::Outcome outcome = run_tool(folder, {"s", "1"}, input);
        EXPECT_EQ(outcome.status, 7);
        EXPECT_EQ(outcome.out, BANNER + counter_rows(4) +
                                   "\nPRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE\n\n\n"
                                   "KEYBOARD INPUT CLOSED\n");
    }
}

// The line end, escape, letters and blank in front must neither answer the prompt nor cancel it;
// the capital Y then counts as the answer.
TEST(Screen, OtherKeysAreIgnoredUntilY) {
    Folder folder;
    folder.write("s.tpd", GOOD);
    test::Outcome outcome = run_tool(folder, {"s"}, "\r\n\x1bxn Y");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("\n\nDOWNLOAD SUCCESSFUL\n"), std::string::npos) << outcome.out;
}

// The 100 characters given here find the file only if the name is cut to its first 75. "s.tpd"
// must open s.tpd.tpd, and "--" ends the options so that "-x" is taken as a stencil name.
TEST(Screen, StencilNameIsCutAndAlwaysGetsItsExtension) {
    Folder folder;
    const std::string name(75, 'n');
    folder.write(name + ".tpd", GOOD);
    EXPECT_EQ(run_tool(folder, {name + std::string(25, 'x')}, "y").status, 0);
    folder.write("s.tpd.tpd", GOOD);
    EXPECT_EQ(run_tool(folder, {"s.tpd"}, "y").status, 0);
    folder.write("-x.tpd", GOOD);
    EXPECT_EQ(run_tool(folder, {"--", "-x"}, "y").status, 0);
}

// The argument counts by its leading number, of which the low eight bits matter: 258 - 256 = 2
// selects slot 2, as do " 2" and "2X". Whatever does not come to 2 selects slot 1. The word
// "extra" shows that further arguments do no harm.
TEST(Screen, SlotArgument) {
    struct Case {
        std::string argument;
        int slot;
    };
    const std::vector<Case> cases = {{"2", 2},  {"02", 2},  {"+2", 2}, {"2X", 2},
                                     {" 2", 2}, {"258", 2}, {"1", 1},  {"0", 1},
                                     {"3", 1},  {"X", 1},   {"-2", 1}, {"", 1}};
    Folder folder;
    folder.write("s.tpd", GOOD);
    for (const Case& c : cases) {
        test::Outcome outcome =
            run_tool(folder, {"--trace", "t.txt", "s", c.argument, "extra"}, "y");
        EXPECT_EQ(outcome.status, 0) << c.argument;
        // Only slot 2 reads memory_top.
        bool reads_top = folder.read_text("t.txt").find("read 7F69") != std::string::npos;
        EXPECT_EQ(reads_top, c.slot == 2) << "slot argument '" << c.argument << "'";
    }
}

// Mistakes in the options end with status 1 and a message on standard error, and leave standard
// output empty. No input is given, so these runs must finish without asking for a key.
TEST(Options, HelpVersionAndMistakes) {
    Folder folder;
    test::Outcome help = run_tool(folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tkldr"), std::string::npos);
    EXPECT_EQ(run_tool(folder, {"--version"}).out.rfind("tkldr ", 0), 0u);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--frobnicate", "s"}, {"--image"}, {"--check"}, {"--device-size", "16K", "s"}}) {
        test::Outcome outcome = run_tool(folder, arguments);
        EXPECT_EQ(outcome.status, 1) << arguments[0];
        EXPECT_TRUE(outcome.out.empty()) << arguments[0];
        EXPECT_NE(outcome.err.find("tkldr: "), std::string::npos) << arguments[0];
    }
    test::Outcome missing = run_tool(folder, {"--check", "nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tkldr: cannot open nothing.tpd: No such file or directory\n");
}

} // namespace
