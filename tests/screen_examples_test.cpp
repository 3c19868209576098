// tkldr(1)'s examples are the tool's: each example that a "; screen: ARGS",
// "; stdout: ARGS" or "; stderr: ARGS" comment introduces is run, and its
// lines must stand, in a row, in what the tool printed there. "; run: ARGS"
// sets the folder up for the examples after it, and "; file: NAME TEXT"
// writes TEXT (with \r and \n for the line ends) into NAME. A time (0:59)
// stands for any.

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

// "\r" and "\n" in a comment's text as the bytes they stand for.
std::string unescaped(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            bytes += text[++i] == 'r' ? '\r' : '\n';
            continue;
        }
        bytes += text[i];
    }
    return bytes;
}

TEST(ManPage, ExamplesAreWhatTheToolPrints) {
    const std::string source = std::string(TKLDR_EXAMPLES) + "/..";
    std::ifstream page(source + "/doc/tkldr.1.scd");
    std::stringstream text;
    text << page.rdbuf();
    std::string man = text.str();

    test::Folder folder;
    std::ifstream keypad(std::string(TKLDR_EXAMPLES) + "/keypad.tpd", std::ios::binary);
    std::stringstream stencil;
    stencil << keypad.rdbuf();
    folder.write("keypad.tpd", stencil.str());
    ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);

    std::istringstream in(man);
    std::size_t examples = 0;
    for (std::string line; std::getline(in, line);) {
        const std::regex COMMENT("^; (run|screen|stdout|stderr|file): (.*)$");
        std::smatch match;
        if (!std::regex_match(line, match, COMMENT)) continue;
        // The match points into `line`, which the example's lines overwrite.
        const std::string kind = match[1];
        const std::string arguments = match[2];
        if (kind == "file") {
            const std::size_t blank = arguments.find(' ');
            folder.write(arguments.substr(0, blank), unescaped(arguments.substr(blank + 1)));
            continue;
        }
        test::Outcome outcome = run_tool(folder, words_of(arguments), "y");
        if (kind == "run") continue;
        std::string block;
        std::getline(in, line);
        ASSERT_EQ(line, "```") << "the example of " << arguments << " follows its comment";
        while (std::getline(in, line) && line != "```") block += line + "\n";
        SCOPED_TRACE("tkldr " + arguments);
        EXPECT_TRUE(
            stands_in(lines_of(block), lines_of(kind == "stderr" ? outcome.err : outcome.out)))
            << "tkldr(1) shows:\n"
            << block << "the tool printed:\n"
            << (kind == "stderr" ? outcome.err : outcome.out);
        ++examples;
    }
    ::unsetenv("TKLDR_EMULATOR_PAUSE_SCALE");
    EXPECT_GT(examples, 0u) << "tkldr(1) holds no example that this test finds";
}

} // namespace
