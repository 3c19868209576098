// Fills in the key tables, as compiled, where a hand-written file asks for
// them: the stencil page's key-name and character tables (@KEY_NAMES@ and
// @CHARACTERS@ on lines of their own), and the names as a pattern for the
// editors' syntax file (@KEY_NAME_PATTERN@). So the page can never name a
// key or a byte the tool does not have, nor the syntax file miss one; the
// keys of the keyboard come from the one table of set-2 keys, and a code it
// does not know stops the build.
// Usage: key_tables_page IN OUT

#include "stencil/image.hpp"
#include "stencil/key_tables.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

std::string hex(const std::uint8_t* bytes, int length) {
    std::string text;
    char cell[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (i) text += ' ';
        text += cell;
    }
    return text;
}

// The tables are literal blocks in columns, which the page shows as they are
// at 80 columns; in them scdoc still takes a backslash as an escape.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string row(std::initializer_list<std::pair<std::string, int>> cells) {
    std::string line;
    for (const auto& [text, width] : cells) {
        line += text;
        if (width > 0 && static_cast<int>(text.size()) < width)
            line.append(width - text.size(), ' ');
    }
    return line + "\n";
}

bool key_name_table(std::string& out) {
    out = "```\n" + row({{"Token", 10}, {"Bytes", 10}, {"Key", 0}});
    for (int index = 0; index < stencil::KEY_NAME_COUNT; ++index) {
        const stencil::KeyName& name = stencil::key_names[index];
        if (name.length == 0) continue; // the control words, which the text explains
        std::string key = stencil::key_name_keys(index);
        if (key.empty() || key.find("no key") != std::string::npos) {
            std::cerr << "key_tables_page: no key of the set-2 table sends the bytes of <"
                      << name.name << "> (" << hex(name.bytes, name.length) << ")\n";
            return false;
        }
        std::string token = name.name == "<"   ? "<<>"
                            : name.name == ">" ? "<>>"
                                               : std::string(1, '<').append(name.name) + ">";
        out += row({{escaped(token), 10}, {hex(name.bytes, name.length), 10}, {escaped(key), 0}});
    }
    out += "```\n";
    return true;
}

// Every printable character but the lower-case letters, which are typed as
// their capitals.
bool character_table(std::string& out) {
    out = "```\n" + row({{"Byte", 7}, {"Character", 12}, {"Bytes", 10}, {"Key", 0}});
    for (int c = 0x20; c <= 0x7E; ++c) {
        if (c >= 'a' && c <= 'z') continue;
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", c);
        std::string character =
            c == ' '    ? "space"
            : c == '\\' ? "backslash"
            : c >= 'A' && c <= 'Z'
                ? std::string(1, static_cast<char>(c)) + " or " + static_cast<char>(c - 'A' + 'a')
                : std::string(1, static_cast<char>(c));
        stencil::CharBytes bytes = stencil::char_code_bytes(static_cast<std::uint8_t>(c));
        std::string shown = bytes.length == 0 ? "none" : hex(bytes.bytes, bytes.length);
        std::string key;
        if (bytes.length == 0 && c == '<')
            key = "opens a token (type it as <<>)";
        else if (bytes.length == 0 && c == '>')
            key = "an error (type it as <>>)";
        else
            key = stencil::char_keys(static_cast<std::uint8_t>(c));
        if (key.empty() || key.find("no key") != std::string::npos) {
            std::cerr << "key_tables_page: no key of the set-2 table types " << byte << " ("
                      << shown << ")\n";
            return false;
        }
        out += row({{byte, 7}, {escaped(character), 12}, {shown, 10}, {escaped(key), 0}});
    }
    out += "```\n";
    return true;
}

// The names that press keys as one very-nomagic alternation for the editors'
// syntax file: in \V only the backslash is special, and no name holds one.
bool syntax_pattern(std::string& out) {
    out = "\\%(";
    bool first = true;
    for (const stencil::KeyName& name : stencil::key_names) {
        if (name.length == 0) continue; // the control words have a rule of their own
        if (name.name.find('\\') != std::string_view::npos) {
            std::cerr << "key_tables_page: a name the pattern cannot hold: " << name.name << "\n";
            return false;
        }
        if (!first) out += "\\|";
        out += name.name;
        first = false;
    }
    out += "\\)";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: key_tables_page IN OUT\n";
        return 2;
    }
    std::string names, characters, pattern;
    if (!key_name_table(names) || !character_table(characters) || !syntax_pattern(pattern))
        return 1;

    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "key_tables_page: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    std::string line;
    while (std::getline(in, line)) {
        if (line == "@KEY_NAMES@")
            page << names;
        else if (line == "@CHARACTERS@")
            page << characters;
        else if (std::size_t at = line.find("@KEY_NAME_PATTERN@"); at != std::string::npos)
            page << line.replace(at, std::string_view("@KEY_NAME_PATTERN@").size(), pattern)
                 << "\n";
        else
            page << line << "\n";
    }
    // Written beside the page and renamed, so that an interrupted build
    // never leaves half a page that looks finished.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << page.str();
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "key_tables_page: cannot write " << argv[2] << "\n";
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
