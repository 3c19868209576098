// --preview, --draw and --press as a user runs them: what a key types and
// the events behind it, the traps warned about, the picture rendered, and
// the command lines refused.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test::crlf_lines;
using test::Folder;
using test::run_tool;

const std::string TRY = "Try 'tkldr --help' for more information.\n";

// Key 1 falls into the Shift trap, key 2 holds Ctrl to its end, key 3 types
// what XML must escape.
const std::string TRAPS =
    crlf_lines({"<0>", "<DELAY=20>", "<1><SHIFT>a!b<SHIFT>", "<2><CTRL>s", "<3>&<<><>>\"'"});

const std::string KEYPAD = std::string(TKLDR_EXAMPLES) + "/keypad";

// What every key of the keypad example types on the US layout, with Num Lock
// off as on a keyboard at rest: the keypad's digits are keys by name.
TEST(Preview, EveryKeyOfTheKeypadWithItsTextAndSize) {
    Folder folder;
    test::Outcome preview = run_tool(folder, {"--preview", KEYPAD});
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.err, "");
    std::string heads;
    std::istringstream lines(preview.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("<")) heads += line + "\n";
    EXPECT_EQ(heads, "<1> \"<NUM>\", 1 byte\n"
                     "<2> \"/\", 2 bytes\n"
                     "<3> \"*\", 1 byte\n"
                     "<4> \"-\", 1 byte\n"
                     "<5> \"<N7>\", 1 byte\n"
                     "<6> \"<N8>\", 1 byte\n"
                     "<7> \"<N9>\", 1 byte\n"
                     "<8> \"+\", 1 byte\n"
                     "<9> \"<N4>\", 1 byte\n"
                     "<10> \"<N5>\", 1 byte\n"
                     "<11> \"<N6>\", 1 byte\n"
                     "<12> \"<N1>\", 1 byte\n"
                     "<13> \"<N2>\", 1 byte\n"
                     "<14> \"<N3>\", 1 byte\n"
                     "<15> \"<N0>\", 1 byte\n"
                     "<16> \"<N.>\", 1 byte\n"
                     "<17> \"⏎\", 5 bytes\n"
                     "<18> \"$\", 3 bytes\n"
                     "<19> \"%\", 3 bytes\n"
                     "<20> \".00\", 3 bytes\n"
                     "<21> \"(+)\", 9 bytes\n"
                     "<22> \"<BKSP><BKSP><BKSP>\", 3 bytes\n"
                     "<23> \"<TAB>\", 1 byte\n"
                     "<24> \"Shift+<TAB>\", 3 bytes\n"
                     "<25> \"Checked: J.D.⏎\", 22 bytes\n"
                     "<26> \"<Pause>\", 13 bytes\n"
                     "<27> \"<N0><N0>\", 4 bytes\n");
    // The forms of event there are: a key behind E0 and a pause, a modifier
    // held around a key, Pause sent raw, the repeat markers.
    EXPECT_EQ(run_tool(folder, {"--preview", KEYPAD, "27", "17", "24", "26"}).out,
              "<17> \"⏎\", 5 bytes\n"
              "    press    E0 5A  Keypad Enter\n"
              "    release  E0 5A  Keypad Enter\n"
              "    pause    50 ms\n"
              "<24> \"Shift+<TAB>\", 3 bytes\n"
              "    press    12     Left Shift\n"
              "    press    0D     Tab\n"
              "    release  0D     Tab\n"
              "    release  12     Left Shift\n"
              "<26> \"<Pause>\", 13 bytes\n"
              "    press    E1 77  Pause, raw\n"
              "    release  E1 77  Pause, raw\n"
              "    pause    20 ms\n"
              "<27> \"<N0><N0>\", 4 bytes\n"
              "    repeat   from here while the key is held\n"
              "    press    70     Keypad 0 (Ins)\n"
              "    release  70     Keypad 0 (Ins)\n"
              "    press    70     Keypad 0 (Ins)\n"
              "    release  70     Keypad 0 (Ins)\n"
              "    repeat   to here\n");
}

// The JSON document says what the text says, key for key and event for event.
// The preview's text as its JSON says it.
std::string text_of_json(const std::string& json) {
    std::string from_json;
    for (const auto& key : nlohmann::json::parse(json)) {
        unsigned bytes = key["bytes"];
        from_json += "<" + std::to_string(key["key"].get<unsigned>()) + "> \"" +
                     key["text"].get<std::string>() + "\", " + std::to_string(bytes) +
                     (bytes == 1 ? " byte\n" : " bytes\n");
        for (const auto& e : key["events"]) {
            const std::string type = e["type"];
            char line[96];
            if (type == "press" || type == "release") {
                unsigned code = e["code"];
                std::string prefix = e.value("e1", false) ? "E1 " : e["extended"] ? "E0 " : "";
                std::snprintf(line, sizeof line, "    %-8s %s%02X", type.c_str(), prefix.c_str(),
                              code);
                std::string words = line;
                words.resize(20, ' ');
                words += e["name"].get<std::string>();
                if (e.value("raw", false)) words += ", raw";
                if (e.value("at_end", false)) words += ", at the end";
                from_json += words + "\n";
                EXPECT_NE(e["input"], 0) << "every key here has its Linux key code";
            } else if (type == "pause") {
                from_json += "    pause    " + std::to_string(e["ms"].get<unsigned>()) + " ms\n";
            } else {
                from_json += type == "repeat-begin"
                                 ? "    repeat   from here while the key is held\n"
                                 : "    repeat   to here\n";
            }
        }
    }
    return from_json;
}

TEST(Preview, TheKeypadsJsonIsItsText) {
    Folder folder;
    test::Outcome text = run_tool(folder, {"--preview", KEYPAD});
    test::Outcome json = run_tool(folder, {"--preview", "--format=json", KEYPAD});
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(nlohmann::json::parse(json.out).size(), 27u);
    EXPECT_EQ(text_of_json(json.out), text.out);
}

// A preview far larger than the pieces it goes out in: cut anywhere, it is
// the same text, and the same as its JSON.
TEST(Preview, AFullStencilGoesOutWholeInPieces) {
    Folder folder;
    std::vector<std::string> lines = {"<0>", "<DELAY=20>"};
    for (int key = 1; key <= 230; ++key)
        lines.push_back("<" + std::to_string(key) + ">select * from t" + std::to_string(key) +
                        " where <SHIFT>a<SHIFT> = 'x';<ENTER><CTRL>s<CTRL>" +
                        std::string(static_cast<std::size_t>(key % 40), 'q'));
    folder.write("big.tpd", crlf_lines(lines));
    test::Outcome whole = run_tool(folder, {"--preview", "big"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(whole.out.size(), std::size_t{4} << 16);
    std::vector<std::string> first = {"--preview", "big"}, second = first;
    for (int key = 1; key <= 230; ++key)
        (key <= 101 ? first : second).push_back(std::to_string(key));
    EXPECT_EQ(run_tool(folder, first).out + run_tool(folder, second).out, whole.out);
    test::Outcome json = run_tool(folder, {"--preview", "--format=json", "big"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(text_of_json(json.out), whole.out);
}

TEST(Preview, WarnsOfTheTrapsAtTheirPlaceAndByKeyFromAnImage) {
    Folder folder;
    folder.write("t.tpd", TRAPS);
    test::Outcome stencil = run_tool(folder, {"--preview", "t", "1", "2"});
    EXPECT_EQ(stencil.status, 0) << stencil.err;
    EXPECT_NE(stencil.err.find("t.tpd:3:12: warning: '!' inside a held <SHIFT>: its own Shift "
                               "releases the held one, so its key types without Shift "
                               "[shift-in-held-shift]\n"),
              std::string::npos)
        << stencil.err;
    // The translation warns of the held Ctrl where it is pressed; the preview
    // says it once more only where there is no stencil to point into.
    EXPECT_NE(stencil.err.find("t.tpd:4:4: warning: <CTRL> presses Ctrl"), std::string::npos);
    EXPECT_EQ(stencil.err.find("modifier-held-at-end"), std::string::npos);

    ASSERT_EQ(run_tool(folder, {"--check", "--image", "t.img", "t"}).status, 0);
    test::Outcome image = run_tool(folder, {"--from-image", "t.img", "--preview"});
    EXPECT_EQ(image.status, 0);
    EXPECT_EQ(image.err,
              "t.img: key 1: warning: '!' inside a held <SHIFT>: its own Shift releases the held "
              "one, so its key types without Shift [shift-in-held-shift]\n"
              "t.img: key 2: warning: <CTRL> is still held at the end of key 2; the touchpad "
              "releases it there [modifier-held-at-end]\n");
    EXPECT_EQ(image.out, stencil.out + run_tool(folder, {"--preview", "t", "3"}).out);
}

// On a layout a character's Shift may stand inside Right Alt's, and the
// character is any of the layout's: the warning quotes it whole. The
// stencil comes from standard input, as a check reads it.
TEST(Preview, WarnsOfShiftInHeldShiftOnALayoutFromStandardInput) {
    Folder folder;
    const std::string stencil =
        test::crlf_lines({"<0>", "<DELAY=20>", "<1><SHIFT>a\xc2\xb0\xc2\xbf<SHIFT>"});
    test::Outcome preview = run_tool(folder, {"--preview", "--layout", "de", "-"}, stencil);
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.err,
              "<stdin>:3:12: warning: '\xc2\xb0' inside a held <SHIFT>: its own Shift releases "
              "the held one, so its key types without Shift [shift-in-held-shift]\n"
              "<stdin>:3:14: warning: '\xc2\xbf' inside a held <SHIFT>: its own Shift releases "
              "the held one, so its key types without Shift [shift-in-held-shift]\n");
    EXPECT_EQ(preview.out.rfind("<1> \"A", 0), 0u) << preview.out;
    // The other inspections read standard input too, under the name a check gives it.
    folder.write("s.tpd", stencil);
    for (const char* mode : {"--list", "--decompile"}) {
        test::Outcome piped = run_tool(folder, {mode, "--layout", "de", "-"}, stencil);
        EXPECT_EQ(piped.status, 0) << mode << ": " << piped.err;
        EXPECT_EQ(piped.out, run_tool(folder, {mode, "--layout", "de", "s"}).out) << mode;
    }
    test::Outcome drawn = run_tool(folder, {"--draw", "--layout", "de", "-"}, stencil);
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(drawn.out.find("font-size=\"5\">&lt;stdin&gt;</text>"), std::string::npos);
    EXPECT_EQ(run_tool(folder, {"--list", "s", "-"}, stencil).out.find("\n<stdin>:\n") !=
                  std::string::npos,
              true);
}

TEST(Preview, TheTrapsEventsShowWhatTheTouchpadDoes) {
    Folder folder;
    folder.write("t.tpd", TRAPS);
    test::Outcome json = run_tool(folder, {"--preview", "--format=json", "t", "2", "1"});
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json keys = nlohmann::json::parse(json.out);
    ASSERT_EQ(keys.size(), 2u);
    // In key order, whatever order they were named in.
    EXPECT_EQ(keys[0]["key"], 1);
    EXPECT_EQ(keys[0]["bytes"], 7);
    std::string shown;
    for (const auto& e : keys[0]["events"])
        shown += (e["type"] == "press" ? "+" : "-") + e["name"].get<std::string>() + " ";
    // The '!' releases the held Shift, types its key bare and presses Shift again.
    EXPECT_EQ(shown, "+Left Shift +A key -A key -Left Shift +1 key -1 key +Left Shift +B key "
                     "-B key -Left Shift ");
    const auto& ctrl = keys[1]["events"];
    ASSERT_EQ(ctrl.size(), 4u);
    EXPECT_EQ(ctrl[3]["type"], "release");
    EXPECT_EQ(ctrl[3]["code"], 0x14);
    EXPECT_EQ(ctrl[3]["at_end"], true);
    EXPECT_EQ(keys[1]["warnings"][0]["rule"], "modifier-held-at-end");
}

// The picture's legends are the preview's texts; where rsvg-convert is
// there, the SVG must render to a page that is not blank.
TEST(Draw, HoldsEveryLegendEscapedAndRenders) {
    Folder folder;
    folder.write("t.tpd", TRAPS);
    test::Outcome svg = run_tool(folder, {"--draw", "t"});
    ASSERT_EQ(svg.status, 0) << svg.err;
    nlohmann::json keys =
        nlohmann::json::parse(run_tool(folder, {"--preview", "--format=json", "t"}).out);
    ASSERT_EQ(keys.size(), 3u);
    for (const auto& key : keys) {
        std::string legend;
        for (char c : key["text"].get<std::string>()) {
            switch (c) {
            case '&':
                legend += "&amp;";
                break;
            case '<':
                legend += "&lt;";
                break;
            case '>':
                legend += "&gt;";
                break;
            case '"':
                legend += "&quot;";
                break;
            case '\'':
                legend += "&apos;";
                break;
            default:
                legend += c;
            }
        }
        EXPECT_NE(svg.out.find("<title>" + legend + "</title>"), std::string::npos) << legend;
    }
    EXPECT_EQ(svg.out.find("&<"), std::string::npos);
    EXPECT_NE(svg.out.find(">230</text>"), std::string::npos) << "every key has its cell";

    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    folder.write("t.svg", svg.out);
    std::string command = "rsvg-convert -f png -o '" + (folder / "t.png").string() + "' '" +
                          (folder / "t.svg").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the SVG does not render";
    std::vector<std::uint8_t> png = folder.read("t.png");
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&](std::size_t at) {
        return static_cast<unsigned>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 |
                                     png[at + 3]);
    };
    // A4 at the 96 dots an inch that rsvg-convert assumes: 210 mm by 297 mm.
    EXPECT_EQ(be32(16), 794u);
    EXPECT_EQ(be32(20), 1123u);
    // A blank page compresses to a few hundred bytes; the grid's lines and
    // the legends do not.
    EXPECT_GT(png.size(), 10000u);
}

TEST(Preview, CommandLinesRefused) {
    Folder folder;
    folder.write("t.tpd", TRAPS);
    // '|' on de: AltGr and the key beside Left Shift, which only a layout gives.
    folder.write("pipe.tpd", test::crlf_lines({"<0>", "<DELAY=20>", "<1>|"}));
    ASSERT_EQ(run_tool(folder, {"--check", "--image", "t.img", "t"}).status, 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--preview", "t", "0"},
         1,
         "tkldr: --preview takes key numbers from 1 to 230, not '0'\n" + TRY},
        {{"--preview", "t", "231"},
         1,
         "tkldr: --preview takes key numbers from 1 to 230, not '231'\n" + TRY},
        {{"--preview", "t", "t"},
         1,
         "tkldr: --preview takes key numbers from 1 to 230, not 't'\n" + TRY},
        {{"--preview", "--format=sarif", "t"},
         1,
         "tkldr: --preview writes text or json, not sarif\n" + TRY},
        {{"--draw", "--columns", "0", "t"},
         1,
         "tkldr: --columns takes a number from 1 to 230, not '0'\n" + TRY},
        {{"--draw", "t", "t"}, 1, "tkldr: --draw takes one stencil, not 2\n" + TRY},
        {{"--from-image", "t.img", "--list", "--columns", "5"},
         1,
         "tkldr: --columns does not go with --from-image without --draw: it is for --draw\n" + TRY},
        {{"--from-image", "t.img", "--list", "--format=json"},
         1,
         "tkldr: --format does not go with --from-image without --preview: it is for --check's "
         "report and --preview\n" +
             TRY},
        {{"--from-image", "t.img", "--preview", "--draw"},
         1,
         "tkldr: --preview and --draw both write to standard output; a run takes one\n" + TRY},
        // Whatever the source, one document: a listing goes only with --decompile.
        {{"--from-image", "t.img", "--list", "--preview"},
         1,
         "tkldr: --list and --preview both write to standard output; a run takes one\n" + TRY},
        {{"--from-image", "t.img", "--decompile", "--draw"},
         1,
         "tkldr: --decompile and --draw both write to standard output; a run takes one\n" + TRY},
        {{"--draw", "--list", "t"},
         1,
         "tkldr: --list and --draw both write to standard output; a run takes one\n" + TRY},
        {{"--preview", "--draw", "t"},
         1,
         "tkldr: --preview and --draw both write to standard output; a run takes one\n" + TRY},
        {{"--from-image", "t.img", "--list", "5"},
         1,
         "tkldr: a stencil and --from-image are two sources; an inspection takes one\n" + TRY},
        {{"--press", "x", "t"},
         1,
         "tkldr: --press takes a key number from 1 to 230, not 'x'\n" + TRY},
        {{"--press", "1"}, 1, "tkldr: --press needs a stencil or --device FILE\n" + TRY},
        {{"--press", "1", "--device", "d.bin", "t"},
         1,
         "tkldr: a stencil and --device are two sources; --press takes one\n" + TRY},
        {{"--press", "1", "--slot", "2", "t"},
         1,
         "tkldr: --slot goes with --press --device FILE: a stencil has no slots\n" + TRY},
        {{"--press", "9", "t"}, 1, "tkldr: key 9 is not defined in t.tpd\n"},
        {{"--press", "2", "--layout", "de", "pipe"},
         1,
         "tkldr: key 2 is not defined in pipe.tpd\n"},
    };
    for (const Case& c : cases) {
        test::Outcome outcome = run_tool(folder, c.arguments);
        std::string words;
        for (const std::string& a : c.arguments) words += a + " ";
        EXPECT_EQ(outcome.status, c.status) << words;
        EXPECT_EQ(outcome.out, "") << words;
        // --press translates first, so the stencil's own warnings come ahead.
        EXPECT_TRUE(outcome.err.ends_with(c.err)) << words << "\n" << outcome.err;
    }
}

} // namespace
