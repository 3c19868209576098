/*
 * Words the completion list and the hover texts for a stencil. A hover starts from one source
 * element: its offset and length pick its bytes out of the image, the US key tables or a given
 * layout name the key, and for a key number the definitions and diagnostics add the size and the
 * errors. hover_text joins these parts, choosing the wording by the element's kind. Results of
 * translations with errors are described too, so offsets and table indices are checked before use.
 */
#include "knowledge.hpp"

#include "../base/numbers.hpp"
#include "../base/set2_keys.hpp"
#include "../stencil/key_tables.hpp"
#include "../stencil/layout.hpp"

#include <algorithm>
#include <cstdio>

namespace lsp {

namespace {

// The control words and OUT, which the tables name but do not describe.
struct ControlWord {
    std::string_view label;
    std::string_view insert;
    std::string_view detail;
};
// The insert texts leave out the opening '<'. Those that are complete bring their '>' along;
// DELAY=, OUT= and REM do not, because a number or the comment's text still has to be typed.
constexpr ControlWord control_words[] = {
    {"DELAY=", "DELAY=", "a pause of n: DELAY_MARK and n, high byte first"},
    {"OUT=", "OUT=", "sends the byte n (1 to 255) as it is, without a key"},
    {"RDELAY", "RDELAY>", "a pause of the default delay of the header"},
    {"REM", "REM ", "a comment up to the next '>': adds nothing"},
    {"RE-", "RE->", "begins a repeat: REPEAT_BEGIN"},
    {"-PEAT", "-PEAT>", "ends a repeat: REPEAT_END"},
};

// An index outside the name table gives an empty string instead of a read past its end.
std::string key_of_name(int index) {
    return index >= 0 && index < stencil::KEY_NAME_COUNT ? stencil::key_name_keys(index)
                                                         : std::string{};
}

// An element that reaches past the image is cut to what is there: in an image of 10 bytes, offset
// 8 with length 5 yields 2 bytes. Comparing with the remainder, not with begin + count, keeps the
// sum from overflowing.
std::string image_bytes(const stencil::Result& result, const stencil::SourceElement& element) {
    std::size_t begin = element.image_offset;
    std::size_t count = element.image_length;
    if (begin > result.image.size()) return {};
    if (count > result.image.size() - begin) count = result.image.size() - begin;
    return hex_bytes(result.image.data() + begin, count);
}

std::string token_text(std::string_view name) {
    return "<" + std::string(name) + ">";
}

} // namespace

std::string markdown_code(std::string_view text) {
    // A run of backticks inside ends a span only where it is as long as the
    // span's own: the span's run is one longer than the longest inside.
    std::size_t longest = 0, run = 0;
    // Example: for a``b the longest run is 2, so the fence is three backticks. A text that is a
    // single backtick gets a fence of two and, through `pad`, a blank on each side.
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // A blank on each side keeps a backtick at an end apart from the span's
    // own, and is taken off again, so blanks at both ends get one more.
    bool pad = !text.empty() && (text.front() == '`' || text.back() == '`' ||
                                 (text.size() > 1 && text.front() == ' ' && text.back() == ' ' &&
                                  text.find_first_not_of(' ') != std::string_view::npos));
    std::string fence(longest + 1, '`');
    std::string span = fence;
    if (pad) span += ' ';
    span += text;
    if (pad) span += ' ';
    return span + fence;
}

// Reads `count` bytes without a check of its own, so the caller must have fitted the range to the
// image. A count of zero gives an empty string.
std::string hex_bytes(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += base::hex(bytes[i], 2);
    }
    return out;
}

// The bytes a definition adds to the image, without its own first byte and without the mark that
// closes the image. The elements give the more exact answer; where the result carries none, the
// size comes from the definition's recorded end.
std::uint32_t definition_size(const stencil::Result& result, const stencil::KeyDefinition& d) {
    if (!result.elements.empty()) {
        // Up to the last byte of its elements: a translation that read on
        // past an error closes its image like a clean one, and the closing
        // KEY_MARK belongs to no element.
        auto it = std::lower_bound(
            result.elements.begin(), result.elements.end(), d.begin.offset,
            [](const stencil::SourceElement& e, std::uint64_t o) { return e.begin.offset < o; });
        // Compares addresses, not contents: `d` must be a reference into `result.definitions`,
        // since a copy would never count as the last. The last definition takes all elements that
        // remain, whatever its `end` says.
        bool last = &d == &result.definitions.back();
        std::uint32_t end = d.image_offset + 1;
        // Elements that added no bytes are passed over. With the definition at image offset 100
        // and its furthest element at 118 with 5 bytes, `end` becomes 123 and the size 123 - 100 -
        // 1 = 22.
        for (; it != result.elements.end() && (last || it->begin.offset < d.end.offset); ++it)
            if (it->image_length > 0) end = std::max(end, it->image_offset + it->image_length);
        return end - d.image_offset - 1;
    }
    // The comparison keeps the unsigned subtraction from wrapping. From 100 to 123 the size is 22;
    // a last definition ending at 124 in a complete image of 124 bytes first gives 23, and the
    // closing byte is then taken off.
    std::uint32_t size = d.image_end > d.image_offset ? d.image_end - d.image_offset - 1 : 0;
    bool closes_image = result.status == base::STATUS_SUCCESS && &d == &result.definitions.back() &&
                        d.image_end == result.image.size();
    return closes_image && size > 0 ? size - 1 : size;
}

const std::vector<CompletionEntry>& completion_entries() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<CompletionEntry> entries = [] {
        std::vector<CompletionEntry> list;
        // Stops before KEY_DELAY: the rows from there on are not offered from the table, and the
        // control words come from the list above with their own descriptions.
        for (int index = 0; index < stencil::KEY_DELAY; ++index) {
            const stencil::KeyName& row = stencil::key_names[index];
            CompletionEntry entry;
            entry.label = std::string(row.name);
            entry.insert = entry.label + ">";
            entry.detail = hex_bytes(row.bytes, row.length) + ": " + key_of_name(index);
            list.push_back(std::move(entry));
        }
        for (const ControlWord& word : control_words)
            list.push_back({std::string(word.label), std::string(word.insert),
                            std::string(word.detail), true});
        return list;
    }();
    return entries;
}

namespace {

// A character under a layout: its key and level there, or the dead key.
std::string layout_character_text(const stencil::Layout& layout, char32_t c,
                                  const std::string& bytes) {
    std::string shown = c == ' ' ? "space" : stencil::utf8(c);
    std::string text = markdown_code(shown) + " (" + stencil::code_point(c) + ")";
    // No typing means the layout cannot produce the character; the layout's own words about what
    // is missing are added if it has some.
    const stencil::Typing* typing = layout.typing(c);
    if (typing == nullptr)
        return text + " cannot be typed on layout '" + layout.name() + "'" +
               (layout.missing().empty() ? "" : "; " + layout.missing());
    const base::Set2Key* key = base::set2_key(typing->key.extended, typing->key.code);
    std::string held;
    switch (typing->key.level) {
    case stencil::Level::plain:
        break;
    case stencil::Level::shift:
        held = " with Shift";
        break;
    case stencil::Level::altgr:
        held = " with AltGr (Right Alt)";
        break;
    case stencil::Level::shift_altgr:
        held = " with Shift and AltGr (Right Alt)";
        break;
    }
    // A dead key shows nothing until the next key is pressed, and the Space bar then brings out
    // the character by itself. That is why the text names two keys.
    std::string key_text = "the " + std::string(key != nullptr ? key->key : "no key") + held;
    if (typing->dead)
        text += " types " + key_text + ", a dead key, then the Space bar";
    else
        text += " types " + key_text;
    return text + " on layout '" + layout.name() + "'\n\nbytes: " + bytes;
}

} // namespace

std::string hover_text(const stencil::Result& result, const stencil::SourceElement& element,
                       std::string_view written, const stencil::Layout* layout) {
    // A token over line ends shows as one line.
    std::string token;
    // The cut at 40 comes before the line ends are dropped, and the dots depend on the uncut
    // length: 45 characters with one CR LF among the first 40 show as 38 and "...".
    for (char c : written.substr(0, 40))
        if (c != '\r' && c != '\n') token += c;
    if (written.size() > 40) token += "...";
    using Kind = stencil::SourceElement::Kind;
    std::string bytes = image_bytes(result, element);
    std::string text;
    switch (element.kind) {
    case Kind::character: {
        if (layout != nullptr) {
            text = layout_character_text(*layout, element.value, bytes);
            break;
        }
        // Without a layout the US tables apply, which are looked up by a single byte.
        auto c = static_cast<std::uint8_t>(element.value);
        std::string shown(1, static_cast<char>(c));
        if (c == ' ') shown = "space";
        std::string key = stencil::char_keys(c);
        text = markdown_code(shown) + " types the " + (key.empty() ? "no key" : key);
        // The prefix is 8 characters long, hence substr(8). This test comes before the ones for
        // letters, so they see just the characters whose key text has no Shift in front. An empty
        // `key` is fine here: position 0 is valid in an empty string.
        if (key.compare(0, 8, "Shift + ") == 0)
            text = markdown_code(shown) + " types the " + key.substr(8) + " with Shift added";
        else if (c >= 'A' && c <= 'Z')
            text += " without Shift: it comes out lower case; write " +
                    markdown_code("<SHIFT>" + shown + "<SHIFT>") + " for a capital";
        else if (c >= 'a' && c <= 'z')
            text += " without Shift";
        else
            text += ", no Shift added";
        text += "\n\nbytes: " + bytes;
        break;
    }
    case Kind::key_name: {
        std::string_view name = element.name >= 0 && element.name < stencil::KEY_NAME_COUNT
                                    ? stencil::key_names[element.name].name
                                    : "";
        // With nothing written in the source to show, the name from the table stands in, put in
        // angle brackets.
        text = markdown_code(token.empty() ? token_text(name) : token) + ": the " +
               key_of_name(element.name) + " of the US keyboard\n\nbytes: " + bytes;
        break;
    }
    case Kind::key_number: {
        text = markdown_code(token) + ": the definition of key " + std::to_string(element.value);
        // Matched by place in the source, not by key number, so that a key defined twice gets the
        // size and errors of the definition under the cursor.
        for (const stencil::KeyDefinition& d : result.definitions) {
            if (d.begin.offset != element.begin.offset) continue;
            std::uint32_t size = definition_size(result, d);
            text += ", " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
            // The translation reads on past an error; what it could not
            // read adds nothing, and the hover says so.
            bool last = &d == &result.definitions.back();
            std::size_t errors = 0;
            std::uint64_t first_line = 0;
            // An error belongs to this definition if its offset lies from `begin` up to but not
            // including `end`; the last definition also takes what follows it. Warnings are not
            // counted, and the line kept is that of the first match in the list.
            for (const base::Diagnostic& e : result.diagnostics) {
                if (e.severity != base::Severity::error || e.place.offset < d.begin.offset ||
                    (!last && e.place.offset >= d.end.offset))
                    continue;
                if (errors++ == 0) first_line = e.place.line;
            }
            if (errors == 1)
                text += "; its error on line " + std::to_string(first_line) + " adds nothing";
            else if (errors > 1)
                text += "; its " + std::to_string(errors) + " errors, the first on line " +
                        std::to_string(first_line) + ", add nothing";
            constexpr std::uint32_t SHOWN = 48;
            // Skips the definition's first byte, which definition_size leaves out as well. The
            // range test comes before the read, and a definition of 60 bytes shows 48 and then the
            // dots.
            std::size_t from = d.image_offset + 1;
            if (size > 0 && from + size <= result.image.size())
                text +=
                    "\n\nbytes: " + hex_bytes(result.image.data() + from, std::min(size, SHOWN)) +
                    (size > SHOWN ? " ..." : "");
            break;
        }
        break;
    }
    case Kind::delay:
        text = markdown_code(token) + ": a pause of " + std::to_string(element.value) +
               "\n\nbytes: " + bytes;
        break;
    case Kind::default_delay:
        text = markdown_code("<RDELAY>") +
               ": a pause of the default delay of the header\n\nbytes: " + bytes;
        break;
    case Kind::raw_byte: {
        text = markdown_code(token) + ": sends the byte 0x" + base::hex(element.value, 2) + " (" +
               std::to_string(element.value) + ") as it is\n\nbytes: " + bytes;
        break;
    }
    case Kind::comment:
        text = "a comment: adds nothing to the image";
        break;
    case Kind::repeat_begin:
        text = markdown_code("<RE->") + ": begins a repeat\n\nbytes: " + bytes;
        break;
    case Kind::repeat_end:
        text = markdown_code("<-PEAT>") + ": ends a repeat\n\nbytes: " + bytes;
        break;
    case Kind::header:
        // Markdown takes a bare <0> for a tag: tokens stand in code spans.
        text = "the header: the first line must be `<0>`, the second `<DELAY=n>`, the default "
               "delay";
        // Bytes are missing when the header element has no length or its offset lies beyond the
        // image; the heading is then left out too.
        if (!bytes.empty()) text += "\n\nbytes: " + bytes;
        break;
    }
    return text;
}

} // namespace lsp
