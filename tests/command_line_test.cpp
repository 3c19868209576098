// The command line as a user meets it: options and their values, mistakes
// and what the tool answers, several stencils for a check, and the paths
// checked before anything starts.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using test::crlf_lines;
using test::Folder;
using test::run_tool;

const std::string ONE_KEY = crlf_lines({"<0>", "<DELAY=20>", "<1>abc"});
const std::string TWO_KEYS = crlf_lines({"<0>", "<DELAY=20>", "<1>a", "<2>b"});
const std::string BAD = crlf_lines({"<0>", "<DELAY=20>", "<1>a>"});
const std::string BAD_LINE =
    "bad.tpd:3:5: error: '>' cannot stand in text; write <>>\n<1>a>\n    ^\n";
const std::string TRY = "Try 'tkldr --help' for more information.\n";

// s.tpd, two.tpd and bad.tpd, a folder sub and a plain file plain.
void set_up(const Folder& folder) {
    folder.write("s.tpd", ONE_KEY);
    folder.write("two.tpd", TWO_KEYS);
    folder.write("bad.tpd", BAD);
    folder.write("plain", "");
    ::mkdir((folder / "sub").c_str(), 0755);
    // A file whose every read fails (EIO: the tool's own address 0).
    std::filesystem::create_symlink("/proc/self/mem", folder / "unreadable.tpd");
}

TEST(CommandLine, Cases) {
    struct Case {
        std::vector<std::string> arguments;
        int status;      // 7 where the run went on to wait for the operator
        std::string out; // "*" where only the status and err count
        std::string err;
    };
    const std::vector<Case> cases = {
        // Short options.
        {{"-V"}, 0, "tkldr 1.0.0\n", ""},
        {{"-h", "s"}, 0, "*", ""},
        {{"-x", "s"}, 1, "", "tkldr: unknown option '-x'\n" + TRY},
        // Strict values.
        {{"--check=no", "s"}, 1, "", "tkldr: option '--check' takes no value\n" + TRY},
        {{"--help=me"}, 1, "", "tkldr: option '--help' takes no value\n" + TRY},
        {{"--image"}, 1, "", "tkldr: option '--image' needs a value\n" + TRY},
        {{"--image=", "s"}, 1, "", "tkldr: option '--image' needs a value\n" + TRY},
        {{"--device-size", "16K", "s"},
         1,
         "",
         "tkldr: --device-size takes 8K or 32K, not '16K'\n" + TRY},
        {{"--link", "carrier", "s"},
         1,
         "",
         "tkldr: --link takes emulator, evdev[=PATH] or serio[=PORT], not 'carrier'\n" + TRY},
        {{"--link=evdev", "--device", "d.bin", "s"},
         1,
         "",
         "tkldr: --device keeps an emulated touchpad; it does not go with --link evdev\n" + TRY},
        // Misspelt and shortened long options.
        {{"--chek", "s"}, 1, "", "tkldr: unknown option '--chek'; did you mean '--check'?\n" + TRY},
        {{"--imgae=x.bin", "s"},
         1,
         "",
         "tkldr: unknown option '--imgae'; did you mean '--image'?\n" + TRY},
        {{"--frobnicate", "s"}, 1, "", "tkldr: unknown option '--frobnicate'\n" + TRY},
        {{"--de", "d.bin", "s"},
         1,
         "",
         "tkldr: option '--de' is ambiguous; it could be '--device', '--device-size' or "
         "'--decompile'\n" +
             TRY},
        {{"--che", "s"}, 0, "s.tpd: OK, 468 bytes, 1 key defined\n", ""},
        // The port of --restore-keyboard, as a word of its own or after '='.
        {{"--restore-keyboard", "nosuchport"},
         8,
         "",
         "tkldr: no keyboard port nosuchport (see /sys/bus/serio/devices)\n"},
        {{"--restore-keyboard=nosuchport"},
         8,
         "",
         "tkldr: no keyboard port nosuchport (see /sys/bus/serio/devices)\n"},
        {{"--restore-keyboard", "serio1", "serio2"},
         1,
         "",
         "tkldr: --restore-keyboard takes one port, not 2\n" + TRY},
        {{"--restore-keyboard=serio1", "serio2"},
         1,
         "",
         "tkldr: --restore-keyboard takes one port, not 2\n" + TRY},
        {{"--restore-keyboard", "--chek"},
         1,
         "",
         "tkldr: unknown option '--chek'; did you mean '--check'?\n" + TRY},
        // Options stand anywhere; "--" ends them. Only words behind the slot
        // are ignored.
        {{"s", "-q", "x"}, 1, "", "tkldr: unknown option '-q'\n" + TRY},
        {{"s", "1", "extra", "words"}, 7, "*", ""},
        {{"--check", "--", "--image"},
         1,
         "",
         "tkldr: cannot open --image.tpd: No such file or directory\n"},
        // A slot argument other than 1 or 2 keeps its old meaning, and says it.
        {{"s", "-2", "extra"},
         7,
         "*",
         "tkldr: warning: the slot argument '-2' means slot 1; write 1 or 2\n"},
        {{"s", "x"}, 7, "*", "tkldr: warning: the slot argument 'x' means slot 1; write 1 or 2\n"},
        {{"s", "02"}, 7, "*", "tkldr: warning: the slot argument '02' means slot 2; write 2\n"},
        // An option that the mode does not use is refused, with what it is for.
        {{"--check", "--trace", "nowhere/t.txt", "s"},
         1,
         "",
         "tkldr: --trace does not go with --check: it is for a run over the keyboard line\n" + TRY},
        {{"--list", "s", "--device", "d.bin"},
         1,
         "",
         "tkldr: --device does not go with --list: it is for the emulated touchpad at the end of "
         "the keyboard line\n" +
             TRY},
        {{"--check", "--link", "serio", "s"},
         1,
         "",
         "tkldr: --link does not go with --check: it is for a run over the keyboard line\n" + TRY},
        {{"--check", "s", "--verify"},
         1,
         "",
         "tkldr: --verify does not go with --check: it is for a download or a restore\n" + TRY},
        {{"s", "--strict"},
         1,
         "",
         "tkldr: --strict does not go with a download: it is for --check\n" + TRY},
        {{"--history", "--format=json"},
         1,
         "",
         "tkldr: --format does not go with --history: it is for --check's report and --preview\n" +
             TRY},
        {{"--slot", "2", "s", "2"},
         1,
         "",
         "tkldr: --slot does not go with a download: it is for --from-device and --from-touchpad; "
         "a download takes its slot as the argument behind the stencil (tkldr STENCIL 2)\n" +
             TRY},
        {{"--lsp", "s"}, 1, "", "tkldr: --lsp takes no argument, not 's'\n" + TRY},
        {{"--check", "--format=xml", "s"},
         1,
         "",
         "tkldr: --format takes text, json or sarif, not 'xml'\n" + TRY},
        // A run that cannot start says why.
        {{}, 1, "*", "tkldr: no stencil named\n" + TRY},
        {{"s.tpd", "1"},
         1,
         "*",
         "tkldr: cannot open s.tpd.tpd: No such file or directory; give the stencil name "
         "without .tpd: tkldr s\n"},
        {{"missing"}, 1, "*", "tkldr: cannot open missing.tpd: No such file or directory\n"},
        {{"bad"}, 2, "*", BAD_LINE},
        // A read that fails is no end of the stencil: nothing of it is translated.
        {{"unreadable", "1"}, 1, "*", "tkldr: cannot read unreadable.tpd: Input/output error\n"},
        {{"--check", "unreadable", "s"},
         1,
         "s.tpd: OK, 468 bytes, 1 key defined\n",
         "tkldr: cannot read unreadable.tpd: Input/output error\n"},
        {{"--list", "unreadable"},
         1,
         "",
         "tkldr: cannot read unreadable.tpd: Input/output error\n"},
        // Several stencils for a check, each on its own; the worst status counts.
        {{"--check", "s", "two.tpd"},
         0,
         "s.tpd: OK, 468 bytes, 1 key defined\ntwo.tpd: OK, 468 bytes, 2 keys defined\n",
         ""},
        {{"--check", "bad.tpd", "missing", "s"},
         2,
         "s.tpd: OK, 468 bytes, 1 key defined\n",
         // The check shows the fix under the caret line.
         BAD_LINE + "    <>>\n" + "tkldr: cannot open missing.tpd: No such file or directory\n"},
        {{"--check", "missing", "two"},
         1,
         "two.tpd: OK, 468 bytes, 2 keys defined\n",
         "tkldr: cannot open missing.tpd: No such file or directory\n"},
        {{"--check"}, 1, "", "tkldr: no stencil named\n" + TRY},
        {{"--check", "--image", "x.bin", "s", "two"},
         1,
         "",
         "tkldr: --image writes the image of one stencil, not of 2\n" + TRY},
        // Output paths are checked before the banner, and before a check.
        {{"--image", "nowhere/x.bin", "s"},
         1,
         "",
         "tkldr: cannot write the image to nowhere/x.bin: the folder nowhere does not exist\n"},
        {{"--check", "--image", "nowhere/x.bin", "s"},
         1,
         "",
         "tkldr: cannot write the image to nowhere/x.bin: the folder nowhere does not exist\n"},
        {{"--trace", "plain/t.txt", "s"},
         1,
         "",
         "tkldr: cannot write the trace to plain/t.txt: plain is not a folder\n"},
        {{"--image", "sub", "s"}, 1, "", "tkldr: cannot write the image to sub: sub is a folder\n"},
        {{"--trace", "sub/", "s"},
         1,
         "",
         "tkldr: cannot write the trace to sub/: it names a folder, not a file\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& argument : c.arguments) line += " " + argument;
        SCOPED_TRACE("tkldr" + line);
        Folder folder;
        set_up(folder);
        test::Outcome outcome = run_tool(folder, c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        if (c.out != "*") {
            EXPECT_EQ(outcome.out, c.out);
        }
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_FALSE(folder.exists("x.bin"));
    }
}

// Row 4: the link, the slot, and on the emulator the key that stands for
// Shift + Load, within the screen's 80 columns.
TEST(CommandLine, NoticeLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string notice;
    };
    // 40 characters fit whole; a longer path keeps its end.
    const std::string forty = "a-folder-with-a-long-name/touchpad.bin.x";
    const std::string long_path = "a-folder-with-a-long-name/" + std::string(40, 'd') + ".bin";
    std::string u_umlauts;
    for (int i = 0; i < 40; ++i) u_umlauts += "\xC3\xBC";
    const std::string utf8_path = "a-folder-with-a-long-name/" + u_umlauts + "x.bin";
    const std::vector<Case> cases = {
        {{"s"}, "LINK: EMULATED 32K, SLOT 1, Y=LOAD"},
        {{"s", "2"}, "LINK: EMULATED 32K, SLOT 2, Y=LOAD"},
        {{"--device-size", "8K", "s", "1"}, "LINK: EMULATED 8K, SLOT 1, Y=LOAD"},
        {{"--device", "dev.bin", "s"}, "LINK: EMULATED 32K dev.bin, SLOT 1, Y=LOAD"},
        {{"--device", forty, "s"}, "LINK: EMULATED 32K " + forty + ", SLOT 1, Y=LOAD"},
        // The end of a long path tells one file from the next; its start goes.
        {{"--device", long_path, "s"},
         "LINK: EMULATED 32K ..." + long_path.substr(long_path.size() - 42) + ", SLOT 1, Y=LOAD"},
        // Cut between characters of a UTF-8 name, never inside one (42 bytes
        // would take half an u-umlaut).
        {{"--device", utf8_path, "s"},
         "LINK: EMULATED 32K ..." + utf8_path.substr(utf8_path.size() - 41) + ", SLOT 1, Y=LOAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        Folder folder;
        set_up(folder);
        ::mkdir((folder / "a-folder-with-a-long-name").c_str(), 0755);
        // Without keystrokes the run ends at the request, banner and all.
        test::Outcome outcome = run_tool(folder, c.arguments);
        EXPECT_EQ(outcome.status, 7) << outcome.err;
        std::size_t start = outcome.out.find("LINK: ");
        ASSERT_NE(start, std::string::npos);
        std::string notice = outcome.out.substr(start, outcome.out.find('\n', start) - start);
        EXPECT_EQ(notice, c.notice);
        EXPECT_LE(notice.size(), 80u);
    }
}

// The caption of a restore names the image file within the screen's 80
// columns, cut between characters of a UTF-8 name.
TEST(CommandLine, RestoreCaptionCutsBetweenCharacters) {
    Folder folder;
    set_up(folder);
    std::string name;
    for (int i = 0; i < 40; ++i) name += "\xC3\xBC";
    name += ".img";
    ASSERT_EQ(run_tool(folder, {"--check", "--image", name, "s"}).status, 0);
    test::Outcome outcome = run_tool(folder, {"--from-image", name, "1"});
    EXPECT_EQ(outcome.status, 7) << outcome.err;
    std::size_t start = outcome.out.find("IMAGE FILE ");
    ASSERT_NE(start, std::string::npos);
    std::string caption = outcome.out.substr(start, outcome.out.find('\n', start) - start);
    // 80 bytes would end in the first half of the 35th.
    EXPECT_EQ(caption, "IMAGE FILE " + name.substr(0, 68));
}

TEST(CommandLine, TraceStartsWithItsColumns) {
    Folder folder;
    set_up(folder);
    ASSERT_EQ(run_tool(folder, {"--trace", "t.txt", "s"}).status, 7);
    std::string trace = folder.read_text("t.txt");
    EXPECT_EQ(trace.substr(0, trace.find('\n')),
              "# time in milliseconds since the run started, then the event on the keyboard line");
}

// An image that another run holds at the end of a check: the check says
// why, and prints no OK for a check that did not give what it was asked.
TEST(CommandLine, ACheckWhoseImageCannotBeWrittenIsNotOk) {
    Folder folder;
    set_up(folder);
    int held = ::open((folder / "x.bin.tkldr-tmp").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    test::Outcome outcome = run_tool(folder, {"--check", "--image", "x.bin", "s"});
    ::close(held);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "tkldr: cannot write the image to x.bin: in use by another run "
                           "(x.bin.tkldr-tmp is locked)\n");
    EXPECT_FALSE(folder.exists("x.bin"));
}

// Options stand anywhere: behind the stencil and the slot they count as
// before it.
TEST(CommandLine, OptionsBehindTheStencilCount) {
    Folder folder;
    set_up(folder);
    test::Outcome outcome = run_tool(folder, {"s", "1", "--device", "pad.bin"}, "y");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("LINK: EMULATED 32K pad.bin, SLOT 1"), std::string::npos);
    ASSERT_TRUE(folder.exists("pad.bin"));
    EXPECT_EQ(folder.read("pad.bin").size(), 32768u);
    // The slot 1 image is in the device file: the backup gives it back.
    test::Outcome backup = run_tool(folder, {"--from-device", "pad.bin", "--image", "b.img"});
    EXPECT_EQ(backup.status, 0) << backup.err;
    test::Outcome check = run_tool(folder, {"s", "--image", "c.img", "--check"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(folder.read("b.img"), folder.read("c.img"));
}

// Every output against every input, in every mode: by name, through a
// symlink and through a hard link. Refused with status 1, nothing written.
TEST(CommandLine, OutputsOntoInputsAreRefusedInEveryMode) {
    Folder folder;
    set_up(folder);
    ASSERT_EQ(run_tool(folder, {"--check", "--image", "s.img", "s"}).status, 0);
    ASSERT_EQ(run_tool(folder, {"--device", "dev.bin", "s", "2"}, "y").status, 0);
    ASSERT_EQ(::symlink("s.img", (folder / "link.img").c_str()), 0);
    ASSERT_EQ(::link((folder / "s.img").c_str(), (folder / "hard.img").c_str()), 0);
    ASSERT_EQ(::link((folder / "s.tpd").c_str(), (folder / "hard.tpd").c_str()), 0);
    ASSERT_EQ(::symlink("dev.bin", (folder / "link.bin").c_str()), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"s", "--image", "hard.tpd"},
        {"s", "--trace", "s.tpd"},
        {"--device", "link.bin", "--image", "dev.bin", "s"},
        {"--check", "s", "--image", "hard.tpd"},
        {"--list", "s", "--image", "s.tpd"},
        {"--decompile", "s", "--image", "hard.tpd"},
        {"--from-image", "s.img", "--image", "link.img"},
        {"--from-image", "s.img", "--list", "--image", "hard.img"},
        {"--from-device", "dev.bin", "--slot", "2", "--image", "link.bin"},
        {"--from-device", "link.bin", "--list", "--image", "dev.bin"},
        {"--from-touchpad", "--device", "dev.bin", "--image", "link.bin"},
        {"--from-touchpad", "--device", "dev.bin", "--list", "--trace", "dev.bin"},
        {"--from-image", "hard.img", "--trace", "s.img", "2"},
        {"--from-image", "s.img", "--device", "link.img"},
    };
    const std::vector<std::uint8_t> stencil = folder.read("s.tpd"), image = folder.read("s.img"),
                                    device = folder.read("dev.bin");
    for (const std::vector<std::string>& arguments : cases) {
        std::string line;
        for (const std::string& argument : arguments) line += " " + argument;
        SCOPED_TRACE("tkldr" + line);
        test::Outcome outcome = run_tool(folder, arguments, "y");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(" is the same file as "), std::string::npos) << outcome.err;
        EXPECT_EQ(folder.read("s.tpd"), stencil);
        EXPECT_EQ(folder.read("s.img"), image);
        EXPECT_EQ(folder.read("dev.bin"), device);
    }
    struct stat status;
    ASSERT_EQ(::stat((folder / "s.img").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 2u); // no hard link was broken
}

// --strict acts as a compiler's -Werror: each warning is an error in every
// form, marked [strict] in the text, and the check fails; without it the
// status stays 0.
TEST(CommandLine, StrictCheck) {
    Folder folder;
    folder.write("w.tpd", crlf_lines({"<0>", "<DELAY=20>", "<1><SHIFT>a"}));
    test::Outcome plain = run_tool(folder, {"--check", "w"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.err.find("w.tpd:3:4: warning:"), std::string::npos) << plain.err;
    test::Outcome strict = run_tool(folder, {"w", "--check", "--strict"});
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(strict.out, "w.tpd: FAILED, 1 warning, which --strict counts as an error\n");
    EXPECT_EQ(strict.err.find("w.tpd:3:4: error: <SHIFT> presses Shift"), 0u) << strict.err;
    EXPECT_NE(strict.err.find("may stay held [strict]\n"), std::string::npos) << strict.err;
    test::Outcome json = run_tool(folder, {"--check", "--strict", "--format=json", "w"});
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.out.find("\"severity\": \"error\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"warning\""), std::string::npos) << json.out;
    test::Outcome sarif = run_tool(folder, {"--check", "--strict", "--format=sarif", "w"});
    EXPECT_NE(sarif.out.find("\"level\": \"error\""), std::string::npos) << sarif.out;
}

// SARIF counts its columns in characters, where the text form and JSON
// count bytes: an "é€" in front of a finding moves it three bytes on but
// two characters, in its region, its fix and the note of --fix.
TEST(CommandLine, SarifCountsColumnsInCharacters) {
    Folder folder;
    const std::string stencil =
        crlf_lines({"<0>", "<DELAY=20>", "<1><REM \xc3\xa9\xe2\x82\xac><ENTR>"});
    folder.write("u.tpd", stencil);
    test::Outcome text = run_tool(folder, {"--check", "u"});
    EXPECT_NE(text.err.find("u.tpd:3:15: error: unknown key name 'ENTR'"), std::string::npos)
        << text.err;
    const json region = json::parse(R"({"startLine": 3, "startColumn": 12, "endLine": 3,
                                        "endColumn": 18})");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check", "--format=sarif", "u"},
          std::vector<std::string>{"--check", "--format=sarif", "-"}}) {
        test::Outcome sarif = run_tool(folder, arguments, arguments.back() == "-" ? stencil : "");
        const json run = json::parse(sarif.out)["runs"][0];
        EXPECT_EQ(run["columnKind"], "unicodeCodePoints");
        const json& result = run["results"][0];
        EXPECT_EQ(result["locations"][0]["physicalLocation"]["region"], region) << sarif.out;
        EXPECT_EQ(result["fixes"][0]["artifactChanges"][0]["replacements"][0]["deletedRegion"],
                  region);
    }
    test::Outcome fixed = run_tool(folder, {"--check", "--fix", "--format=sarif", "u"});
    const json note =
        json::parse(fixed.out)["runs"][0]["invocations"][0]["toolExecutionNotifications"][0];
    EXPECT_EQ(note["locations"][0]["physicalLocation"]["region"],
              json::parse(R"({"startLine": 3, "startColumn": 12})"))
        << fixed.out;
}

// "-" is standard input, named <stdin> in what the check says.
TEST(CommandLine, CheckReadsStandardInput) {
    Folder folder;
    test::Outcome good =
        run_tool(folder, {"--check", "-"}, crlf_lines({"<0>", "<DELAY=20>", "<1>a"}));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, "<stdin>: OK, 466 bytes, 1 key defined\n");
    test::Outcome bad = run_tool(folder, {"--check", "--format=json", "-"},
                                 crlf_lines({"<0>", "<DELAY=20>", "<1><FOO>"}));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("\"file\": \"<stdin>\""), std::string::npos) << bad.out;
}

// The exit statuses have one source, status.hpp: --help lists its table,
// and tkldr(1) and the README list the same codes.
TEST(CommandLine, ExitStatusListsAgree) {
    const std::string source = std::string(TKLDR_EXAMPLES) + "/..";
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const auto codes = [](const std::string& text, const std::string& pattern) {
        std::set<int> found;
        std::regex re(pattern, std::regex::multiline);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re);
             it != std::sregex_iterator(); ++it)
            found.insert(std::stoi((*it)[1]));
        return found;
    };
    std::set<int> defined = codes(read(source + "/src/base/status.hpp"),
                                  R"(constexpr std::uint8_t STATUS_[A-Z_]+ = ([0-9]+);)");
    ASSERT_GE(defined.size(), 12u);
    Folder folder;
    std::string help = run_tool(folder, {"--help"}).out;
    EXPECT_EQ(codes(help.substr(help.find("Exit status:")), R"(^ +([0-9]+)  )"), defined);
    std::string man = read(source + "/doc/tkldr.1.scd");
    man = man.substr(man.find("# EXIT STATUS"));
    EXPECT_EQ(codes(man.substr(0, man.find("\n# ", 1)), R"(^\*([0-9]+)\*)"), defined);
    std::string readme = read(source + "/README.md");
    readme = readme.substr(readme.find("| Status | Meaning |"));
    EXPECT_EQ(codes(readme.substr(0, readme.find("\n\n")), R"(^\| ([0-9]+) \|)"), defined);
}

} // namespace

// --layout over TKLDR_LAYOUT, either refused with its name where it is no
// layout; the same stencil types other bytes on another layout.
TEST(CommandLine, LayoutFromTheOptionOrTheEnvironment) {
    Folder folder;
    folder.write("z.tpd", crlf_lines({"<0>", "<DELAY=20>", "<1>z"}));
    struct Case {
        const char* environment; // nullptr: unset
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {nullptr, {"--check", "z", "--image", "us.bin"}, 0, ""},
        {"de", {"--check", "z", "--image", "de.bin"}, 0, ""},
        {"xx", {"--check", "z", "--layout", "de", "--image", "de2.bin"}, 0, ""},
        {"", {"--check", "z", "--image", "us2.bin"}, 0, ""},
        {"xx",
         {"--check", "z"},
         1,
         "tkldr: unknown keyboard layout 'xx': the keyboard layouts of this system (xkb-data) "
         "have no layout 'xx' (TKLDR_LAYOUT=xx)\n"},
        {nullptr,
         {"--list", "z", "--layout", "de(x"},
         1,
         "tkldr: --layout takes a keyboard layout such as de or de(nodeadkeys), not 'de(x'\n" +
             std::string(TRY)},
        {nullptr,
         {"--from-image", "us.bin", "--layout", "de"},
         1,
         "tkldr: --layout does not go with a restore: it is for the text of stencils\n" +
             std::string(TRY)},
    };
    for (const Case& c : cases) {
        if (c.environment != nullptr)
            ::setenv("TKLDR_LAYOUT", c.environment, 1);
        else
            ::unsetenv("TKLDR_LAYOUT");
        test::Outcome outcome = run_tool(folder, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments[1] << outcome.err;
        EXPECT_EQ(outcome.err, c.err);
    }
    ::unsetenv("TKLDR_LAYOUT");
    EXPECT_EQ(test::hex(folder.read("us.bin"), 463), "FF 1A FF");
    EXPECT_EQ(test::hex(folder.read("de.bin"), 463), "FF 35 FF");
    EXPECT_EQ(folder.read("de2.bin"), folder.read("de.bin"));
    EXPECT_EQ(folder.read("us2.bin"), folder.read("us.bin"));
}

// A system without its folder of layouts is told so in the tool's words
// alone, not in libxkbcommon's log as well.
TEST(CommandLine, LayoutsThatCannotBeFoundAreSaidOnce) {
    Folder folder;
    folder.write("z.tpd", crlf_lines({"<0>", "<DELAY=20>", "<1>z"}));
    const char* home = std::getenv("HOME");
    const std::string saved_home = home != nullptr ? home : "";
    // Nothing of the user's own (~/.xkb, ~/.config/xkb) stands in for it.
    ::setenv("HOME", folder.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    ::setenv("XKB_CONFIG_ROOT", (folder / "no-layouts").c_str(), 1);
    test::Outcome outcome = run_tool(folder, {"--check", "--layout", "de", "z"});
    ::unsetenv("XKB_CONFIG_ROOT");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", saved_home.c_str(), 1);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tkldr: cannot compile keyboard layout 'de': libxkbcommon finds no "
                           "folder of keyboard layouts; install xkb-data, or name its folder in "
                           "XKB_CONFIG_ROOT\n");
    EXPECT_EQ(outcome.out, "");
}

// Without the system's compose rules a layout's dead keys give nothing: a
// character only they type is refused with that reason, while the rest of
// the layout types as ever.
TEST(CommandLine, DeadKeysWithoutComposeRulesSayWhy) {
    Folder folder;
    folder.write("dead.tpd", crlf_lines({"<0>", "<DELAY=20>", "<1>^a"}));
    folder.write("plain.tpd", crlf_lines({"<0>", "<DELAY=20>", "<1>z@"}));
    const std::string rules = (folder / "no-locale").string() + "/en_US.UTF-8/Compose";
    ::setenv("XLOCALEDIR", (folder / "no-locale").c_str(), 1);
    test::Outcome dead = run_tool(folder, {"--check", "--layout", "de", "dead"});
    test::Outcome plain = run_tool(folder, {"--check", "--layout", "de", "plain"});
    ::unsetenv("XLOCALEDIR");
    EXPECT_EQ(dead.status, 2);
    EXPECT_NE(dead.err.find("dead.tpd:3:4: error: '^' (U+005E) cannot be typed on layout 'de'; "
                            "the characters of its dead keys need the compose rules " +
                            rules + ", which cannot be read"),
              std::string::npos)
        << dead.err;
    EXPECT_EQ(plain.status, 0) << plain.err;
    test::Outcome with_rules = run_tool(folder, {"--check", "--layout", "de", "dead"});
    EXPECT_EQ(with_rules.status, 0) << with_rules.err;
}
