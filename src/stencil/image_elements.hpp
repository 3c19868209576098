// A complete stencil image read back element by element: what every byte
// of the definition stream stands for in stencil notation, and which key
// each definition belongs to. The listing and the decompiler print from
// this; an image that no translation gives is refused with the offset of
// the fault and its reason.
#pragma once

#include "layout.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace stencil {

enum class ElementKind : std::uint8_t {
    text,         // one character of plain text: its code byte, or Shift, code byte, Shift
    key_name,     // a key name's bytes (EXT_MARK and its code byte included)
    delay,        // DELAY_MARK and its value
    raw_run,      // RAW_MARK, the raw bytes, RAW_END
    repeat_begin, // REPEAT_BEGIN
    repeat_end,   // REPEAT_END
    key_mark,     // KEY_MARK: a definition starts behind it, or the image ends
};

// Sixteen bytes: a full image holds tens of thousands of elements.
struct Element {
    std::uint32_t offset = 0;
    char32_t character = 0;   // text: the character the key types, letters in lower case
                              // without a layout
    std::uint16_t length = 0; // an image holds fewer bytes than this counts
    std::uint16_t value = 0;  // delay: the value; key_mark: the key whose entry points
                              // behind it, 0 for a mark nothing points behind
    ElementKind kind = ElementKind::text;
    std::uint8_t name = 0; // key_name: the row of the key-name table
    bool final = false;    // key_mark: the image's last byte
};
static_assert(sizeof(Element) == 16);

struct ImageElements {
    std::uint32_t size = 0;
    std::uint16_t default_delay = 0;
    unsigned keys_defined = 0;
    std::vector<Element> elements; // the definition stream, in order
};

struct ImageRefusal {
    std::uint32_t offset = 0;
    std::string reason;
};

// Whether bytes refused as an image read as a stencil's text: a first byte
// that no image has, and a '<' first behind blanks and line ends.
bool looks_like_stencil(std::span<const std::uint8_t> bytes);

// Reads `bytes` as a complete image. False, with `refusal` set, when no
// stencil translates to exactly these bytes. With a layout, text is what
// the keys type on it, where typing that character gives these very bytes;
// other code bytes must be key names. With `unnamed_keys`, for a check of
// the image's form alone, a code byte that neither reads as is a key all
// the same, text without a character (some layout's key, such as the one
// beside Left Shift): no listing or stencil can be made of such elements.
bool read_image_elements(std::span<const std::uint8_t> bytes, ImageElements& contents,
                         ImageRefusal& refusal, const stencil::Layout* layout = nullptr,
                         bool unnamed_keys = false);

// The element in stencil notation: "a", "<ENTER>", "<DELAY=300>",
// "<RDELAY>" for the default delay, "<OUT=27><OUT=255>", "<RE->", "<5>".
std::string element_notation(const Element& element, std::span<const std::uint8_t> bytes,
                             std::uint16_t default_delay);

} // namespace stencil
