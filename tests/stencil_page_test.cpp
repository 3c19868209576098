// The key-name and character tables of tkldr-stencil(5) are filled in at
// build time by a program built from the key tables. These tests read the
// filled-in page as a reader of it would and hold it against the tables as
// the tool uses them, so the page can neither miss a key nor show a byte the
// tool does not append.

#include "stencil/image.hpp"
#include "stencil/key_tables.hpp"
#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The page's table rows: the lines of its literal blocks whose columns,
// two blanks apart or more, begin with a token or a byte. Each row's first
// column, and the columns after it, with scdoc's escapes taken out.
struct Page {
    std::string text;
    std::map<std::string, std::vector<std::string>> rows;
};

std::string unescape(const std::string& cell) {
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '\\' && i + 1 < cell.size()) ++i;
        out += cell[i];
    }
    return out;
}

std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t gap = line.find("  ", at);
        if (gap == std::string::npos) gap = line.size();
        out.push_back(unescape(line.substr(at, gap - at)));
        at = line.find_first_not_of(' ', gap);
        if (at == std::string::npos) break;
    }
    return out;
}

Page read_page() {
    Page page;
    std::ifstream in(STENCIL_PAGE_SOURCE);
    std::stringstream whole;
    whole << in.rdbuf();
    page.text = whole.str();
    std::istringstream lines(page.text);
    std::string line;
    bool literal = false;
    while (std::getline(lines, line)) {
        if (line == "```") {
            literal = !literal;
            continue;
        }
        std::vector<std::string> cells = columns(line);
        if (!literal || cells.size() < 2) continue;
        if (cells[0].rfind("<", 0) != 0 && cells[0].rfind("0x", 0) != 0) continue;
        EXPECT_EQ(page.rows.count(cells[0]), 0u) << "two rows for " << cells[0];
        page.rows[cells[0]].assign(cells.begin() + 1, cells.end());
    }
    return page;
}

std::string token_of(std::string_view name) {
    if (name == "<") return "<<>";
    if (name == ">") return "<>>";
    return "<" + std::string(name) + ">";
}

TEST(StencilPage, ShowsEveryKeyNameWithItsBytes) {
    Page page = read_page();
    ASSERT_FALSE(page.text.empty()) << "cannot read " << STENCIL_PAGE_SOURCE;
    int shown = 0;
    for (const stencil::KeyName& row : stencil::key_names) {
        if (row.length == 0) {
            // The control words are explained in the text.
            EXPECT_NE(page.text.find("<" + std::string(row.name)), std::string::npos) << row.name;
            continue;
        }
        auto found = page.rows.find(token_of(row.name));
        ASSERT_NE(found, page.rows.end()) << token_of(row.name) << " is missing";
        ASSERT_GE(found->second.size(), 2u) << row.name;
        EXPECT_EQ(found->second[0],
                  test::hex(std::vector<std::uint8_t>(row.bytes, row.bytes + row.length)))
            << row.name;
        EXPECT_FALSE(found->second[1].empty()) << row.name << " names no key";
        ++shown;
    }
    EXPECT_EQ(shown, stencil::KEY_DELAY);
}

TEST(StencilPage, ShowsEveryCharacterWithTheBytesItAppends) {
    Page page = read_page();
    ASSERT_FALSE(page.text.empty()) << "cannot read " << STENCIL_PAGE_SOURCE;
    for (int c = 0x20; c <= 0x7E; ++c) {
        if (c >= 'a' && c <= 'z') continue; // typed as their capitals
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", c);
        auto found = page.rows.find(byte);
        ASSERT_NE(found, page.rows.end()) << byte << " is missing";
        ASSERT_EQ(found->second.size(), 3u) << byte;
        if (c == '<' || c == '>') {
            EXPECT_EQ(found->second[1], "none") << byte;
            continue;
        }
        stencil::CharBytes bytes = stencil::char_code_bytes(static_cast<std::uint8_t>(c));
        std::vector<std::uint8_t> appended(bytes.bytes, bytes.bytes + bytes.length);
        EXPECT_EQ(found->second[1], test::hex(appended)) << byte;
    }
}

} // namespace
