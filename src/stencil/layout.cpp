/*
 * Turns a typing into the image bytes that produce it, fills a layout's two lookup tables, and
 * writes characters as UTF-8 or code-point text. Direct and deferred entries both go through put,
 * so in either table the earlier entry wins. Deferred ones arrive through complete, which the
 * header's accessors call on demand.
 */
#include "layout.hpp"

#include "image.hpp"

#include <cstdio>

namespace stencil {

namespace {

constexpr std::uint8_t RIGHT_ALT = 0x11; // behind EXT_MARK
constexpr std::uint8_t SPACE_BAR = 0x29;

void put(TypingBytes& out, std::uint8_t byte) {
    out.bytes[out.length++] = byte;
}

// Each modifier closes by repeating its opening bytes, in reverse order. An extended key at
// shift_altgr takes 2 + 1 + 2 + 1 + 2 = 8 bytes; a dead key's Space makes 9.
void put_key(TypingBytes& out, const KeyLevel& key) {
    bool shift = key.level == Level::shift || key.level == Level::shift_altgr;
    bool altgr = key.level == Level::altgr || key.level == Level::shift_altgr;
    if (altgr) put(out, EXT_MARK), put(out, RIGHT_ALT);
    if (shift) put(out, SHIFT_CODE);
    if (key.extended) put(out, EXT_MARK);
    put(out, key.code);
    if (shift) put(out, SHIFT_CODE);
    if (altgr) put(out, EXT_MARK), put(out, RIGHT_ALT);
}

} // namespace

TypingBytes typing_bytes(const Typing& typing) {
    TypingBytes out;
    put_key(out, typing.key);
    if (typing.dead) put(out, SPACE_BAR);
    return out;
}

void Layout::put(const Typing& typing, char32_t c) const {
    char32_t& at = by_key_[index(typing.key)][typing.dead ? 1 : 0];
    if (at == 0) at = c;
    by_character_.try_emplace(c, typing);
}

void Layout::add(const Typing& typing, char32_t c) {
    put(typing, c);
}

void Layout::complete() const {
    if (!later_) return;
    std::function<Later()> fill = std::move(later_);
    // Cleared before fill runs, so a lookup made from inside fill cannot start it again.
    later_ = nullptr;
    Later later = fill();
    for (const auto& [typing, c] : later.added) put(typing, c);
    missing_ = std::move(later.missing);
}

std::string utf8(char32_t c) {
    std::string out;
    auto byte = [&](char32_t b) { out.push_back(static_cast<char>(b)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC.
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
    return out;
}

std::string code_point(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

} // namespace stencil
