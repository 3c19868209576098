#include "format.hpp"

#include "key_tables.hpp"

#include <algorithm>

namespace stencil {

namespace {

// A line break kept from the text, at most one empty line in a row.
constexpr unsigned MOST_LINE_ENDS = 2;

// Line ends among bytes the reader drops: CR LF, CR and LF each end one.
unsigned line_ends_in(std::string_view gap) {
    unsigned count = 0;
    for (std::size_t i = 0; i < gap.size(); ++i) {
        if (gap[i] == '\r' || (gap[i] == '\n' && (i == 0 || gap[i - 1] != '\r'))) ++count;
    }
    return count;
}

class Writer {
public:
    Writer(std::string& out, std::string_view line_end) : out_(out), line_end_(line_end) {}

    void line_ends(unsigned count) {
        for (unsigned i = 0; i < count; ++i) out_ += line_end_;
    }
    // Text as written, its line ends in the canonical one.
    void verbatim(std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\r' || c == '\n') {
                if (c == '\n' && i > 0 && text[i - 1] == '\r') continue;
                out_ += line_end_;
            } else {
                out_ += c;
            }
        }
    }
    void put(std::string_view text) { out_ += text; }

private:
    std::string& out_;
    std::string_view line_end_;
};

std::string token_of(const SourceElement& e, std::string_view source) {
    using Kind = SourceElement::Kind;
    switch (e.kind) {
    case Kind::key_name:
        return "<" + std::string(key_names[e.name].name) + ">";
    case Kind::key_number:
        return "<" + std::to_string(e.value) + ">";
    case Kind::delay:
        return "<DELAY=" + std::to_string(e.value) + ">";
    case Kind::default_delay:
        return "<RDELAY>";
    case Kind::raw_byte:
        return "<OUT=" + std::to_string(e.value) + ">";
    case Kind::repeat_begin:
        return "<RE->";
    case Kind::repeat_end:
        return "<-PEAT>";
    case Kind::character:
        return std::string(1, static_cast<char>(e.value));
    case Kind::comment:
    case Kind::header:
        break;
    }
    return std::string(source);
}

// A comment's word in capitals, where it stands right behind the '<'.
std::string comment_of(std::string_view source) {
    std::string text(source);
    if (text.size() >= 4) {
        std::string word = text.substr(1, 3);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
        if (word == "REM") text.replace(1, 3, word);
    }
    return text;
}

} // namespace

std::string_view line_end_of(std::string_view text) {
    std::size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos) return "\r\n";
    if (text[at] == '\n') return "\n";
    return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
}

Formatted format_stencil(std::string_view text, const Layout* layout) {
    return format_stencil(text, line_end_of(text), layout);
}

Formatted format_stencil(std::string_view text, std::string_view line_end, const Layout* layout) {
    using Kind = SourceElement::Kind;
    Formatted formatted;
    Options options;
    options.record_elements = true;
    options.layout = layout;
    formatted.translation = translate_text(text, options);
    if (formatted.translation.status != base::STATUS_SUCCESS) return formatted;
    formatted.ok = true;
    std::string& out = formatted.text;
    out.reserve(text.size() + text.size() / 8);
    Writer writer(out, line_end);
    const auto slice = [&](std::uint64_t from, std::uint64_t to) {
        from = std::min<std::uint64_t>(from, text.size());
        to = std::clamp<std::uint64_t>(to, from, text.size());
        return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    };

    std::uint64_t behind = 0; // behind the last element written
    bool after_header = false;
    for (const SourceElement& e : formatted.translation.elements) {
        unsigned breaks = std::min(line_ends_in(slice(behind, e.begin.offset)), MOST_LINE_ENDS);
        std::string_view source = slice(e.begin.offset, e.end.offset);
        behind = e.end.offset;
        if (e.kind == Kind::header) {
            writer.put("<0>");
            writer.line_ends(1);
            writer.put("<DELAY=" + std::to_string(e.value) + ">");
            after_header = true;
            continue;
        }
        // The body, and each key definition, start a line of their own.
        if (after_header || e.kind == Kind::key_number) breaks = std::max(breaks, 1u);
        after_header = false;
        writer.line_ends(breaks);
        if (e.kind == Kind::comment)
            writer.verbatim(comment_of(source));
        else if (e.kind == Kind::character && layout != nullptr)
            writer.put(source); // a character of the layout, in its UTF-8 bytes
        else
            writer.put(token_of(e, source));
    }
    // The text ends with a line end; an end byte and what it leaves unread
    // stay as they are.
    std::string_view tail = slice(behind, text.size());
    std::size_t end_byte = tail.find_first_of("\x1A\xFF");
    writer.line_ends(1);
    if (end_byte != std::string_view::npos) writer.put(tail.substr(end_byte));
    return formatted;
}

} // namespace stencil
