// Writes the stencil page's source: the hand-written text with the key-name
// and character tables filled in from the key tables as compiled, so that
// the page can never name a key or a byte the tool does not have. What the
// tables cannot say is which key of the keyboard a make code belongs to:
// that is the legend below, and a code without one stops the build.
// Usage: key_tables_page PAGE_IN PAGE_OUT

#include "stencil/image.hpp"
#include "stencil/key_tables.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace {

// The keys by their set-2 make codes; `extended` for the codes sent after
// E0, which the image writes as EXT_MARK. Letters and digits are named from
// the character table itself.
struct Legend {
    bool extended;
    std::uint8_t code;
    const char* key;
};

// clang-format off
constexpr Legend legends[] = {
    {false, 0x01, "F9"},                {false, 0x03, "F5"},
    {false, 0x04, "F3"},                {false, 0x05, "F1"},
    {false, 0x06, "F2"},                {false, 0x07, "F12"},
    {false, 0x09, "F10"},               {false, 0x0A, "F8"},
    {false, 0x0B, "F6"},                {false, 0x0C, "F4"},
    {false, 0x0D, "Tab"},               {false, 0x0E, "grave-accent key"},
    {false, 0x11, "Left Alt"},          {false, 0x12, "Left Shift"},
    {false, 0x14, "Left Ctrl"},         {false, 0x29, "Space bar"},
    {false, 0x41, "comma key"},         {false, 0x49, "full-stop key"},
    {false, 0x4A, "slash key"},         {false, 0x4C, "semicolon key"},
    {false, 0x4E, "minus key"},         {false, 0x52, "apostrophe key"},
    {false, 0x54, "left-bracket key"},  {false, 0x55, "equals key"},
    {false, 0x58, "Caps Lock"},         {false, 0x59, "Right Shift"},
    {false, 0x5A, "Enter"},             {false, 0x5B, "right-bracket key"},
    {false, 0x5D, "backslash key"},     {false, 0x66, "Backspace"},
    {false, 0x69, "Keypad 1 (End)"},    {false, 0x6B, "Keypad 4 (Left)"},
    {false, 0x6C, "Keypad 7 (Home)"},   {false, 0x70, "Keypad 0 (Ins)"},
    {false, 0x71, "Keypad full stop (Del)"},
    {false, 0x72, "Keypad 2 (Down)"},   {false, 0x73, "Keypad 5"},
    {false, 0x74, "Keypad 6 (Right)"},  {false, 0x75, "Keypad 8 (Up)"},
    {false, 0x76, "Esc"},               {false, 0x77, "Num Lock"},
    {false, 0x78, "F11"},               {false, 0x79, "Keypad plus"},
    {false, 0x7A, "Keypad 3 (PgDn)"},   {false, 0x7B, "Keypad minus"},
    {false, 0x7C, "Keypad asterisk"},   {false, 0x7D, "Keypad 9 (PgUp)"},
    {false, 0x7E, "Scroll Lock"},       {false, 0x83, "F7"},
    {true,  0x11, "Right Alt"},         {true,  0x14, "Right Ctrl"},
    {true,  0x4A, "Keypad slash"},      {true,  0x5A, "Keypad Enter"},
    {true,  0x69, "End"},               {true,  0x6B, "Left arrow"},
    {true,  0x6C, "Home"},              {true,  0x70, "Insert"},
    {true,  0x71, "Delete"},            {true,  0x72, "Down arrow"},
    {true,  0x74, "Right arrow"},       {true,  0x75, "Up arrow"},
    {true,  0x7A, "Page Down"},         {true,  0x7C, "Print Screen"},
    {true,  0x7D, "Page Up"},           {true,  0x7E, "Break: Pause while Ctrl is held (E0 7E)"},
};
// clang-format on

using Keys = std::map<std::pair<bool, std::uint8_t>, std::string>;

Keys keyboard() {
    Keys keys;
    for (const Legend& legend : legends) keys[{legend.extended, legend.code}] = legend.key;
    for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
        CharBytes bytes = char_code_bytes(static_cast<std::uint8_t>(c));
        if (bytes.length == 1) keys[{false, bytes.bytes[0]}] = std::string(1, c) + " key";
    }
    return keys;
}

std::string hex(const std::uint8_t* bytes, int length) {
    std::string text;
    char cell[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        text += (i ? " " : "") + std::string(cell);
    }
    return text;
}

// The key that a name's or a character's bytes press: one code, an extended
// code, or a code between the two Shift codes. Empty when the legend lacks it.
std::string key_of(const Keys& keys, const std::uint8_t* bytes, int length) {
    auto find = [&](bool extended, std::uint8_t code) {
        auto found = keys.find({extended, code});
        return found == keys.end() ? std::string() : found->second;
    };
    if (length == 1) return find(false, bytes[0]);
    if (length == 2 && bytes[0] == EXT_MARK) return find(true, bytes[1]);
    if (length == 3 && bytes[0] == SHIFT_CODE && bytes[2] == SHIFT_CODE) {
        std::string key = find(false, bytes[1]);
        return key.empty() ? key : "Shift + " + key;
    }
    return {};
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

bool key_name_table(const Keys& keys, std::string& out) {
    out = "```\n" + row({{"Token", 10}, {"Bytes", 10}, {"Key", 0}});
    for (const KeyName& name : key_names) {
        if (name.length == 0) continue; // the control words, which the text explains
        std::string key = key_of(keys, name.bytes, name.length);
        if (key.empty()) {
            std::cerr << "key_tables_page: no key in the legend sends the bytes of <" << name.name
                      << "> (" << hex(name.bytes, name.length) << ")\n";
            return false;
        }
        std::string token = name.name == "<"   ? "<<>"
                            : name.name == ">" ? "<>>"
                                               : "<" + std::string(name.name) + ">";
        out += row({{escaped(token), 10}, {hex(name.bytes, name.length), 10}, {escaped(key), 0}});
    }
    out += "```\n";
    return true;
}

// Every printable character but the lower-case letters, which are typed as
// their capitals.
bool character_table(const Keys& keys, std::string& out) {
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
        CharBytes bytes = char_code_bytes(static_cast<std::uint8_t>(c));
        std::string shown = bytes.length == 0 ? "none" : hex(bytes.bytes, bytes.length);
        std::string key;
        if (bytes.length == 0 && c == '<')
            key = "opens a token (type it as <<>)";
        else if (bytes.length == 0 && c == '>')
            key = "an error (type it as <>>)";
        else
            key = key_of(keys, bytes.bytes, bytes.length);
        if (key.empty()) {
            std::cerr << "key_tables_page: no key in the legend types " << byte << " (" << shown
                      << ")\n";
            return false;
        }
        out += row({{byte, 7}, {escaped(character), 12}, {shown, 10}, {escaped(key), 0}});
    }
    out += "```\n";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: key_tables_page PAGE_IN PAGE_OUT\n";
        return 2;
    }
    const Keys keys = keyboard();
    std::string names, characters;
    if (!key_name_table(keys, names) || !character_table(keys, characters)) return 1;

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
