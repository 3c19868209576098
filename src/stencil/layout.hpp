// A keyboard layout as the translation needs it: which key, at which level,
// types each character, and what each key types at each level. It is a
// plain value: the platform asks the system's layout once and fills it (the
// characters of dead keys when one is first wanted), and the translator,
// the listing and the decompiler only read it.
//
// The preview and the language server hold on to this interface too: keep
// it stable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace stencil {

// The modifiers held around a key: Shift is Left Shift (SHIFT_CODE), AltGr
// is Right Alt (EXT_MARK with 0x11).
enum class Level : std::uint8_t { plain, shift, altgr, shift_altgr };
inline constexpr int LEVEL_COUNT = 4;

// A key of the set-2 table at a level.
struct KeyLevel {
    bool extended = false;
    std::uint8_t code = 0;
    Level level = Level::plain;
    friend bool operator==(const KeyLevel&, const KeyLevel&) = default;
};

// How a character is typed: its key at a level; for a character that only
// a dead key gives, that dead key, then Space.
struct Typing {
    KeyLevel key;
    bool dead = false;
    friend bool operator==(const Typing&, const Typing&) = default;
};

// The image bytes of a typing: the key's code byte (behind EXT_MARK for an
// extended key), inside Shift's as SHIFT_CODE writes it, inside Right Alt's
// as <EALT> writes it, inside both (Right Alt outside); for a dead key, the
// Space bar's code behind. At most 15 bytes.
struct TypingBytes {
    std::uint8_t length = 0;
    std::uint8_t bytes[15] = {};
};
TypingBytes typing_bytes(const Typing& typing);

class Layout {
public:
    Layout() = default;
    explicit Layout(std::string name) : name_(std::move(name)) {}

    // As the user wrote it: "de", "ch(fr)".
    const std::string& name() const { return name_; }

    // What types `c`, or nullptr where nothing on this layout does.
    const Typing* typing(char32_t c) const {
        auto found = by_character_.find(c);
        if (found != by_character_.end()) return &found->second;
        if (!later_) return nullptr;
        complete();
        found = by_character_.find(c);
        return found == by_character_.end() ? nullptr : &found->second;
    }
    // The character a key types at a level, or 0; with `dead`, the one that
    // the dead key there gives with Space behind it.
    char32_t character(const KeyLevel& key, bool dead = false) const {
        if (dead) complete();
        return by_key_[index(key)][dead ? 1 : 0];
    }

    // Filling the value: what the key types at a level, found in the order
    // of preference. A character keeps the first typing given for it.
    void add(const Typing& typing, char32_t c);
    // The characters that dead keys give, added behind all others when one
    // of them is first asked for: the system's compose rules that they come
    // from take longer to read than the rest of the layout, and most
    // stencils need none. `missing` says why characters are missing from
    // the layout (its dead keys without those rules), empty where none is.
    struct Later {
        std::vector<std::pair<Typing, char32_t>> added;
        std::string missing;
    };
    void add_later(std::function<Later()> fill) { later_ = std::move(fill); }
    // How many characters the layout types.
    std::size_t size() const {
        complete();
        return by_character_.size();
    }
    // Said with each character that is refused.
    const std::string& missing() const {
        complete();
        return missing_;
    }
    const std::unordered_map<char32_t, Typing>& characters() const {
        complete();
        return by_character_;
    }

private:
    static std::size_t index(const KeyLevel& key) {
        return (static_cast<std::size_t>(key.extended) << 10) |
               (static_cast<std::size_t>(key.code) << 2) | static_cast<std::size_t>(key.level);
    }
    void put(const Typing& typing, char32_t c) const;
    void complete() const;
    std::string name_;
    // Filled at once, and by what comes later when first wanted.
    mutable std::function<Later()> later_;
    mutable std::string missing_;
    mutable std::unordered_map<char32_t, Typing> by_character_;
    mutable std::array<std::array<char32_t, 2>, 2048> by_key_{};
};

// Whether `c` may stand in a stencil's text as itself under a layout: no
// control character, and neither bracket of the tokens.
constexpr bool text_character(char32_t c) {
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != '<' && c != '>' &&
           c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// `c` in UTF-8.
std::string utf8(char32_t c);
// "U+20AC".
std::string code_point(char32_t c);

} // namespace stencil
