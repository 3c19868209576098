// What each key of a stencil image types when the touchpad plays it: the
// key events, the pauses and the repeat markers of the emulated touchpad's
// playing, the text that they type on a keyboard layout, and the traps that
// the playing shows. --preview, --draw, --press and the language server's
// hover all read a key from here.
#pragma once

#include "image_elements.hpp"

#include "play.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stencil {

// What a keyboard layout types for key events, each a Linux key code and
// whether it is pressed, from a keyboard with no key held.
using TypedText = std::function<std::string(std::span<const std::pair<int, bool>>)>;

struct PreviewWarning {
    std::uint32_t offset = 0; // image offset of the element it is about
    std::string rule;         // "shift-in-held-shift", "modifier-held-at-end"
    std::string reason;
};

struct KeyPreview {
    unsigned key = 0;
    std::uint32_t offset = 0; // image offset of the definition's first byte
    std::uint32_t bytes = 0;  // the definition's size, its KEY_MARK not counted
    // What the key types: characters as the layout gives them, and keys that
    // type none by name: "⏎", "<F7>", "Ctrl+S".
    std::string text;
    std::vector<touchpad::Played> played; // offsets within the definition
    std::vector<PreviewWarning> warnings;
};

// `typed`, asked once for each sequence of events however often it comes.
TypedText remembering(const TypedText& typed);

// The Linux key code of a played key event, 0 for one the PC has none for.
int input_code(const touchpad::Played& played);

// The preview of every defined key, in the order of the key numbers, or of
// the keys in `keys` only (those not defined are left out). Without
// `typed`, the text holds only the names of keys.
std::vector<KeyPreview> preview_keys(std::span<const std::uint8_t> bytes,
                                     const ImageElements& contents, const TypedText& typed,
                                     std::span<const unsigned> keys = {});

// The preview of the definition behind the KEY_MARK at image offset
// `key_mark`, as key `key`, whether or not the key table points to it (a
// key defined twice has two); nothing where no definition starts there.
std::optional<KeyPreview> preview_definition(std::span<const std::uint8_t> bytes,
                                             const ImageElements& contents, unsigned key,
                                             std::uint32_t key_mark, const TypedText& typed);

// One event in words: "press    12     Left Shift", "pause    50 ms".
std::string played_line(const touchpad::Played& played);

// A stencil presses and releases the same few keys again and again: a plain
// press or release (not raw, nor a release that the definition's end made)
// is put in words once, by its place among PLAIN_EVENT_PLACES: press or
// release, then no prefix, E0 or E1, then the code.
inline constexpr std::size_t PLAIN_EVENT_PLACES = 2 * 3 * 256;
constexpr bool plain_event(const touchpad::Played& p) {
    return (p.step == touchpad::Step::press || p.step == touchpad::Step::release) && !p.raw &&
           !p.at_end;
}
constexpr std::size_t plain_event_place(const touchpad::Played& p) {
    static_assert(static_cast<int>(touchpad::Step::press) == 0 &&
                  static_cast<int>(touchpad::Step::release) == 1);
    // The prefix's top and bottom bits give 0, 1, 2 for none, E0 and E1.
    return (static_cast<std::size_t>(p.step) * 3 + (p.prefix >> 7) + (p.prefix & 1)) << 8 | p.code;
}

// The preview as --preview prints it: a head line per key, then its events.
std::string preview_text(const std::vector<KeyPreview>& previews);
// The same handed to `put` a piece at a time, up to the first piece that it
// refuses (false); whether all went.
bool put_preview_text(const std::vector<KeyPreview>& previews,
                      const std::function<bool(std::string_view)>& put);

} // namespace stencil
