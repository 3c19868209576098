#include "image_elements.hpp"

#include "../base/numbers.hpp"
#include "image.hpp"
#include "key_tables.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace stencil {

namespace {

constexpr std::uint8_t NONE = 0;

// The key tables run backwards: for each byte, what a stencil writes to get
// it. Plain text wins over a key name where both give the same byte, and
// the first name in table order wins among names.
struct ReverseTables {
    std::array<std::uint8_t, 256> plain_char{};   // code byte -> character
    std::array<std::uint8_t, 256> shifted_char{}; // code byte X of Shift, X, Shift -> character
    std::array<int, 256> single_name{};           // code byte -> key-name row, or -1
    std::array<int, 256> ext_name{};              // byte behind EXT_MARK -> key-name row, or -1
    std::array<int, 256> shifted_name{};          // X of Shift, X, Shift -> key-name row, or -1

    ReverseTables() {
        single_name.fill(-1);
        ext_name.fill(-1);
        shifted_name.fill(-1);
        for (int c = 0x7E; c >= 0x20; --c) {
            CharBytes row = char_code_bytes(static_cast<std::uint8_t>(c));
            // Lower-case letters share the rows of the capitals; a bare
            // letter key types the small letter.
            auto shown = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (c >= 'a' && c <= 'z') continue;
            if (row.length == 1) plain_char[row.bytes[0]] = shown;
            if (row.length == 3) shifted_char[row.bytes[1]] = shown;
        }
        for (int index = KEY_DELAY - 1; index >= 0; --index) {
            const KeyName& row = key_names[index];
            if (row.length == 1) single_name[row.bytes[0]] = index;
            if (row.length == 2 && row.bytes[0] == EXT_MARK) ext_name[row.bytes[1]] = index;
            if (row.length == 3 && row.bytes[0] == SHIFT_CODE && row.bytes[2] == SHIFT_CODE)
                shifted_name[row.bytes[1]] = index;
        }
    }
};

const ReverseTables& reverse_tables() {
    static const ReverseTables tables;
    return tables;
}

std::string hex_byte(std::uint8_t byte) {
    return "0x" + base::hex(byte, 2);
}

bool refuse(ImageRefusal& refusal, std::uint32_t offset, std::string reason) {
    refusal.offset = offset;
    refusal.reason = std::move(reason);
    return false;
}

bool is_code_byte(int byte) {
    return byte >= 0x01 && byte <= 0x83;
}

// The character that a layout types with the bytes at `at`, where typing
// that character gives these very bytes: the key alone, inside Shift's,
// inside Right Alt's, inside both; a dead key with Space behind. The
// longest form is tried first, so that Shift, X, Shift is never taken for
// the Shift key. `skip` passes over that many characters that would do, and
// is left less the number passed over where fewer would.
bool layout_text(std::span<const std::uint8_t> bytes, std::uint32_t at,
                 const stencil::Layout& layout, unsigned& skip, Element& element) {
    using stencil::Level;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    auto byte = [&](std::uint32_t i) -> int { return i < size ? bytes[i] : -1; };
    // The key at `p`, EXT_MARK and its code or a code byte; its length.
    auto key_at = [&](std::uint32_t p, stencil::KeyLevel& key) -> std::uint32_t {
        if (byte(p) == EXT_MARK && byte(p + 1) >= 0x01 && byte(p + 1) <= 0x83) {
            key.extended = true;
            key.code = bytes[p + 1];
            return 2;
        }
        if (!is_code_byte(byte(p))) return 0;
        key.extended = false;
        key.code = bytes[p];
        return 1;
    };
    auto shifted_at = [&](std::uint32_t p, stencil::KeyLevel& key) -> std::uint32_t {
        if (byte(p) != SHIFT_CODE) return 0;
        std::uint32_t n = key_at(p + 1, key);
        return n != 0 && byte(p + 1 + n) == SHIFT_CODE ? n + 2 : 0;
    };
    struct Form {
        stencil::KeyLevel key;
        std::uint32_t length;
    };
    Form forms[4];
    int count = 0;
    if (byte(at) == EXT_MARK && byte(at + 1) == 0x11) {
        stencil::KeyLevel key;
        std::uint32_t n = shifted_at(at + 2, key);
        if (n != 0 && byte(at + 2 + n) == EXT_MARK && byte(at + 3 + n) == 0x11) {
            key.level = Level::shift_altgr;
            forms[count++] = {key, n + 4};
        }
        n = key_at(at + 2, key);
        if (n != 0 && byte(at + 2 + n) == EXT_MARK && byte(at + 3 + n) == 0x11) {
            key.level = Level::altgr;
            forms[count++] = {key, n + 4};
        }
    }
    {
        stencil::KeyLevel key;
        std::uint32_t n = shifted_at(at, key);
        if (n != 0) {
            key.level = Level::shift;
            forms[count++] = {key, n};
        }
        n = key_at(at, key);
        if (n != 0) {
            key.level = Level::plain;
            forms[count++] = {key, n};
        }
    }
    for (int i = 0; i < count; ++i) {
        for (bool dead : {true, false}) {
            if (dead && byte(at + forms[i].length) != 0x29) continue;
            char32_t c = layout.character(forms[i].key, dead);
            const stencil::Typing* typing = c != 0 ? layout.typing(c) : nullptr;
            if (typing == nullptr || !(*typing == stencil::Typing{forms[i].key, dead})) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            element.kind = ElementKind::text;
            element.length = static_cast<std::uint16_t>(forms[i].length + (dead ? 1 : 0));
            element.character = c;
            return true;
        }
    }
    return false;
}

// One element of the stream at `at`: the reading `choice` of the ways the
// bytes there read, the likeliest first. False when there is none, with
// the reason in `refusal` where there is no reading at all. With
// `unnamed_keys`, a code byte is a key also where nothing else reads it.
bool read_element(std::span<const std::uint8_t> bytes, std::uint32_t at, unsigned choice,
                  Element& element, ImageRefusal& refusal, const stencil::Layout* layout,
                  bool unnamed_keys) {
    const ReverseTables& tables = reverse_tables();
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::uint8_t byte = bytes[at];
    element = Element{};
    element.offset = at;
    element.length = 1;
    if (layout != nullptr && layout_text(bytes, at, *layout, choice, element)) return true;
    // Past the last character of a layout, the one reading of a mark.
    if (choice > 0 && !is_code_byte(byte)) return false;
    switch (byte) {
    case KEY_MARK:
        element.kind = ElementKind::key_mark;
        element.final = at == size - 1;
        return true;
    case REPEAT_BEGIN:
        element.kind = ElementKind::repeat_begin;
        return true;
    case REPEAT_END:
        element.kind = ElementKind::repeat_end;
        return true;
    case DELAY_MARK:
        if (size - at < 3)
            return refuse(refusal, at, "the image ends inside the value of a DELAY_MARK");
        element.kind = ElementKind::delay;
        element.length = 3;
        element.value = static_cast<std::uint16_t>(bytes[at + 1] << 8 | bytes[at + 2]);
        return true;
    case EXT_MARK: {
        if (size - at < 2) return refuse(refusal, at, "the image ends behind an EXT_MARK");
        int name = tables.ext_name[bytes[at + 1]];
        if (name < 0)
            return refuse(refusal, at,
                          "EXT_MARK with " + hex_byte(bytes[at + 1]) + " is no key name's bytes");
        element.kind = ElementKind::key_name;
        element.length = 2;
        element.name = static_cast<std::uint8_t>(name);
        return true;
    }
    case RAW_MARK: {
        std::uint32_t end = at + 1;
        while (end < size && bytes[end] != RAW_END) ++end;
        if (end == size) return refuse(refusal, at, "the raw run is not closed by 0x00");
        if (end == at + 1) return refuse(refusal, at, "the raw run holds no byte");
        element.kind = ElementKind::raw_run;
        element.length = static_cast<std::uint16_t>(end + 1 - at);
        return true;
    }
    default:
        break;
    }
    if (!is_code_byte(byte)) {
        if (byte == RAW_END)
            return refuse(refusal, at, "byte 0x00 is no element: it only closes a raw run");
        return refuse(refusal, at, "byte " + hex_byte(byte) + " is no element");
    }
    // Shift, X, Shift is one character typed with Shift, or the name <<> or
    // <>>; else, as every code byte, a character or a key name of its own.
    // Each of them that applies is one reading, in this order.
    struct Reading {
        ElementKind kind;
        std::uint16_t length;
        int what; // the character, or the row of the key name
    };
    Reading readings[4];
    unsigned count = 0;
    if (byte == SHIFT_CODE && size - at >= 3 && bytes[at + 2] == SHIFT_CODE) {
        std::uint8_t middle = bytes[at + 1];
        if (layout == nullptr && tables.shifted_char[middle] != NONE)
            readings[count++] = {ElementKind::text, 3, tables.shifted_char[middle]};
        if (tables.shifted_name[middle] >= 0)
            readings[count++] = {ElementKind::key_name, 3, tables.shifted_name[middle]};
    }
    if (layout == nullptr && tables.plain_char[byte] != NONE)
        readings[count++] = {ElementKind::text, 1, tables.plain_char[byte]};
    if (tables.single_name[byte] >= 0)
        readings[count++] = {ElementKind::key_name, 1, tables.single_name[byte]};
    if (choice < count) {
        const Reading& reading = readings[choice];
        element.kind = reading.kind;
        element.length = reading.length;
        if (reading.kind == ElementKind::text)
            element.character = static_cast<char32_t>(reading.what);
        else
            element.name = static_cast<std::uint8_t>(reading.what);
        return true;
    }
    if (unnamed_keys && choice == count) {
        element.kind = ElementKind::text;
        element.character = 0;
        return true;
    }
    if (count > 0 || choice > 0) return false;
    if (layout != nullptr)
        return refuse(refusal, at,
                      "code byte " + hex_byte(byte) +
                          " is no key name, and types no character on "
                          "layout '" +
                          layout->name() +
                          "' that gives these bytes back; inspect it "
                          "without the layout");
    return refuse(refusal, at,
                  "code byte " + hex_byte(byte) +
                      " is no key name or character; an image translated with --layout "
                      "reads with the same layout");
}

} // namespace

bool read_image_elements(std::span<const std::uint8_t> bytes, ImageElements& contents,
                         ImageRefusal& refusal, const stencil::Layout* layout, bool unnamed_keys) {
    contents = ImageElements{};
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (bytes.size() < IMAGE_MINIMUM || bytes.size() > IMAGE_CAPACITY) {
        return refuse(refusal, 0,
                      "the image holds " + base::byte_count(bytes.size()) + "; " +
                          image_size_words());
    }
    if (bytes[0] != 0x00)
        return refuse(refusal, 0, "byte 0 is " + hex_byte(bytes[0]) + ", not 0x00");
    contents.size = size;
    contents.default_delay = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);

    // No more elements than bytes: room for them all at once, so that the
    // elements of a full image are never moved.
    contents.elements.reserve(size - STREAM_START);
    // The likeliest reading of each element, unless it leads to bytes that
    // no reading takes: on a layout, Shift, X, Shift may be a character
    // typed with Shift or the Shift key's press and then X, where only the
    // second lets the bytes behind it read (a dead key that Shift turns
    // into a character). Then the reading before it gives way to the next,
    // and a place found to lead nowhere is not tried again. Only a run of
    // code bytes reads in more than one way, so this stays within it.
    std::vector<std::uint8_t> chosen; // the reading of each element
    std::vector<bool> leads_nowhere;
    bool refused = false;
    std::uint32_t at = STREAM_START;
    unsigned choice = 0;
    while (at < size) {
        Element element;
        ImageRefusal fault;
        if ((leads_nowhere.empty() || !leads_nowhere[at]) &&
            read_element(bytes, at, choice, element, fault, layout, unnamed_keys)) {
            contents.elements.push_back(element);
            chosen.push_back(static_cast<std::uint8_t>(choice));
            at += element.length;
            choice = 0;
            continue;
        }
        // The first fault is that of the likeliest readings, and the one
        // told where no reading of the whole stream exists.
        if (!refused) {
            refusal = fault;
            refused = true;
        }
        if (leads_nowhere.empty()) leads_nowhere.resize(size);
        leads_nowhere[at] = true;
        if (contents.elements.empty()) return false;
        at = contents.elements.back().offset;
        choice = chosen.back() + 1u;
        contents.elements.pop_back();
        chosen.pop_back();
    }
    refusal = ImageRefusal{};
    // The element that starts at `at`, or nullptr.
    auto element_at = [&contents](std::uint32_t at) -> Element* {
        auto found = std::lower_bound(
            contents.elements.begin(), contents.elements.end(), at,
            [](const Element& e, std::uint32_t offset) { return e.offset < offset; });
        return found != contents.elements.end() && found->offset == at ? &*found : nullptr;
    };
    const Element& last = contents.elements.back();
    if (last.kind != ElementKind::key_mark || !last.final)
        return refuse(refusal, size - 1, "the image does not end with a KEY_MARK");

    std::uint32_t last_live_mark = 0;
    for (std::uint16_t key = 1; key <= KEY_COUNT; ++key) {
        const std::uint32_t at = entry_position(key);
        std::uint8_t high = bytes[at];
        std::uint8_t low = bytes[at + 1];
        auto entry = [key] { return "the entry of key " + std::to_string(key); };
        if (high == 0x00) {
            if (low != 0x00)
                return refuse(refusal, at + 1,
                              entry() + " is " + hex_byte(low) + " in its low byte alone");
            continue;
        }
        std::uint32_t points = static_cast<std::uint32_t>(high) << 8 | low;
        if (points < STREAM_START + 1u || points > size - 1)
            return refuse(refusal, at,
                          entry() + " points to " + std::to_string(points) +
                              ", outside the definitions (" + std::to_string(STREAM_START + 1) +
                              " to " + std::to_string(size - 1) + ")");
        std::uint32_t mark = points - 1;
        Element* owner = element_at(mark);
        if (owner == nullptr || owner->kind != ElementKind::key_mark)
            return refuse(refusal, at,
                          entry() + " points to " + std::to_string(points) +
                              ", where no key starts (no KEY_MARK element stands before it)");
        if (owner->value != 0)
            return refuse(refusal, at,
                          entry() + " points to " + std::to_string(points) +
                              ", the definition of key " + std::to_string(owner->value) + " too");
        owner->value = static_cast<std::uint16_t>(key);
        ++contents.keys_defined;
        if (mark > last_live_mark) last_live_mark = mark;
    }
    // A definition nothing points to is one whose key was defined again
    // further on; behind the last definition in use there can be none.
    for (const Element& element : contents.elements) {
        if (element.kind == ElementKind::key_mark && !element.final && element.value == 0 &&
            element.offset > last_live_mark)
            return refuse(refusal, element.offset,
                          "nothing points to the definition behind this KEY_MARK, and no later "
                          "definition can have replaced it");
    }
    return true;
}

std::string element_notation(const Element& element, std::span<const std::uint8_t> bytes,
                             std::uint16_t default_delay) {
    switch (element.kind) {
    case ElementKind::text:
        return stencil::utf8(element.character);
    case ElementKind::key_name:
        return std::string("<").append(key_names[element.name].name).append(">");
    case ElementKind::delay:
        if (element.value == default_delay) return "<RDELAY>";
        return "<DELAY=" + std::to_string(element.value) + ">";
    case ElementKind::raw_run: {
        std::string text;
        for (std::uint32_t i = element.offset + 1; i + 1 < element.offset + element.length; ++i)
            text += "<OUT=" + std::to_string(bytes[i]) + ">";
        return text;
    }
    case ElementKind::repeat_begin:
        return "<RE->";
    case ElementKind::repeat_end:
        return "<-PEAT>";
    case ElementKind::key_mark:
        return std::string("<").append(std::to_string(element.value)).append(">");
    }
    return {};
}

bool looks_like_stencil(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.front() == 0x00) return false;
    for (std::uint8_t byte : bytes) {
        if (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n') continue;
        return byte == '<';
    }
    return false;
}

} // namespace stencil
