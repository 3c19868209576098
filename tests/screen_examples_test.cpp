// tkldr(1)'s screens are the tool's: each example under THE SCREEN that a
// "; screen: ARGS" or "; stderr: ARGS" comment introduces is run, and its
// lines must stand, in a row, in what the tool printed. "; run: ARGS" sets
// the folder up for the examples after it. A time (0:59) stands for any.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    static const std::regex TIME("[0-9]+:[0-9][0-9]");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(std::regex_replace(line, TIME, "M:SS"));
    }
    return lines;
}

bool stands_in(const std::vector<std::string>& excerpt, const std::vector<std::string>& lines) {
    for (std::size_t start = 0; start + excerpt.size() <= lines.size(); ++start)
        if (std::equal(excerpt.begin(), excerpt.end(), lines.begin() + start)) return true;
    return false;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(ManPage, ScreenExamplesAreTheToolsScreens) {
    const std::string source = std::string(TKLDR_EXAMPLES) + "/..";
    std::ifstream page(source + "/doc/tkldr.1.scd");
    std::stringstream text;
    text << page.rdbuf();
    std::string man = text.str();
    man = man.substr(man.find("# THE SCREEN"));
    man = man.substr(0, man.find("\n# ", 1));

    test::Folder folder;
    std::ifstream keypad(std::string(TKLDR_EXAMPLES) + "/keypad.tpd", std::ios::binary);
    std::stringstream stencil;
    stencil << keypad.rdbuf();
    folder.write("keypad.tpd", stencil.str());
    ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);

    std::istringstream in(man);
    std::size_t examples = 0;
    for (std::string line; std::getline(in, line);) {
        const std::regex COMMENT("^; (run|screen|stderr): (.*)$");
        std::smatch match;
        if (!std::regex_match(line, match, COMMENT)) continue;
        std::string kind = match[1];
        test::Outcome outcome = run_tool(folder, words_of(match[2]), "y");
        if (kind == "run") continue;
        std::string block;
        std::getline(in, line);
        ASSERT_EQ(line, "```") << "the example of " << match[2] << " follows its comment";
        while (std::getline(in, line) && line != "```") block += line + "\n";
        SCOPED_TRACE("tkldr " + match[2].str());
        EXPECT_TRUE(
            stands_in(lines_of(block), lines_of(kind == "screen" ? outcome.out : outcome.err)))
            << "tkldr(1) shows:\n"
            << block << "the tool printed:\n"
            << (kind == "screen" ? outcome.out : outcome.err);
        ++examples;
    }
    ::unsetenv("TKLDR_EMULATOR_PAUSE_SCALE");
    EXPECT_GT(examples, 0u) << "THE SCREEN holds no example that this test finds";
}

} // namespace
