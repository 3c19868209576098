// How the emulated touchpad plays a key: what it sends to the PC, as key
// events of scan-code set 2 and pauses, when the operator presses a key of
// the stored stencil. The preview, the language server's hover and the
// virtual keyboard all play a key through this, so what they show and type
// is what the touchpad does.
//
// The touchpad reads the key's definition from the byte behind its
// KEY_MARK up to the next KEY_MARK, element by element:
//   code byte        the key's make code, then at once its break code; a
//                    modifier (both Shifts, both Ctrls, both Alts, both
//                    Windows keys) is held instead: its first byte sends
//                    the make code, the next the break code
//   EXT_MARK c       the same for the key sent behind E0
//   DELAY_MARK hi lo a pause of that many milliseconds
//   RAW_MARK ... 00  the bytes sent as they stand; the PC reads them as
//                    set 2 (E0 and E1 prefixes, F0 before a break code)
//   REPEAT_BEGIN/END while the key is held, the part between them plays
//                    again and again; a tap plays it once
// A modifier still held at the end of the definition is released there,
// so that no key stays down on the PC. The header's default delay is only
// what RDELAY writes into a definition: the touchpad adds no pause of its
// own between keys.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace touchpad {

inline constexpr std::uint8_t PLAY_KEY_MARK = 0xFF, PLAY_DELAY_MARK = 0xFE, PLAY_EXT_MARK = 0xFD,
                              PLAY_RAW_MARK = 0xFC, PLAY_REPEAT_BEGIN = 0xFB,
                              PLAY_REPEAT_END = 0xFA;

enum class Step : std::uint8_t {
    press,        // a make code
    release,      // a break code
    pause,        // `delay` milliseconds
    repeat_begin, // a held key plays again from here...
    repeat_end,   // ...to here
    stray,        // a raw byte that the PC reads as no key: `code` holds it
};

// Twelve bytes: a full stencil plays tens of thousands of these.
struct Played {
    Step step = Step::press;
    std::uint8_t prefix = 0;  // press, release: 0, 0xE0 (extended key) or 0xE1 (Pause)
    std::uint8_t code = 0;    // press, release: the set-2 code; stray: the byte
    bool raw = false;         // sent from a raw run, as it stands
    bool at_end = false;      // a modifier's release that the end of the definition made
    std::uint16_t delay = 0;  // pause
    std::uint32_t offset = 0; // in the definition, of the element that sent it
};

// What the touchpad sends for the definition that starts at `definition`
// (the byte behind a KEY_MARK), which runs to the next KEY_MARK or the end
// of the span.
std::vector<Played> play_definition(std::span<const std::uint8_t> definition);

// Whether the touchpad holds this key between two of its bytes.
constexpr bool is_modifier(bool extended, std::uint8_t code) {
    if (extended) return code == 0x11 || code == 0x14 || code == 0x1F || code == 0x27;
    return code == 0x11 || code == 0x12 || code == 0x14 || code == 0x59;
}

} // namespace touchpad
