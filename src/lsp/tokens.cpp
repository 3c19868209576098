#include "tokens.hpp"

#include "../stencil/key_tables.hpp"

#include <algorithm>

namespace lsp {

namespace {

using Kind = stencil::SourceElement::Kind;

// A stretch of the text of one kind; `later_lines` is the kind of its lines
// after the first (the header's <DELAY=n> behind its <0>).
struct Span {
    std::size_t begin, end;
    std::uint64_t line;   // of `begin`, from 1
    std::uint64_t column; // of `begin`, in bytes from 1
    TokenType type, later_lines;
};

bool is_modifier(int name) {
    return name == stencil::KEY_SHIFT || name == stencil::KEY_SHIFR || name == stencil::KEY_CTRL ||
           name == stencil::KEY_ALT || name == stencil::KEY_EALT || name == stencil::KEY_ECTRL;
}

TokenType type_of(const stencil::SourceElement& e) {
    switch (e.kind) {
    case Kind::character:
        return TokenType::text;
    case Kind::key_name:
        return is_modifier(e.name) ? TokenType::modifier : TokenType::key_name;
    case Kind::key_number:
    case Kind::header:
        return TokenType::key_number;
    case Kind::delay:
    case Kind::default_delay:
        return TokenType::delay;
    case Kind::raw_byte:
        return TokenType::raw_byte;
    case Kind::comment:
        return TokenType::comment;
    case Kind::repeat_begin:
    case Kind::repeat_end:
        return TokenType::repeat;
    }
    return TokenType::text;
}

std::vector<Span> spans_of(const stencil::Result& result) {
    std::vector<Span> spans;
    spans.reserve(result.elements.size());
    for (const stencil::SourceElement& e : result.elements) {
        TokenType type = type_of(e);
        // A run of plain characters on one line is one token.
        if (type == TokenType::text && !spans.empty() && spans.back().type == TokenType::text &&
            spans.back().end == e.begin.offset && e.end.line == spans.back().line) {
            spans.back().end = e.end.offset;
            continue;
        }
        TokenType later = e.kind == Kind::header ? TokenType::delay : type;
        spans.push_back({e.begin.offset, e.end.offset, e.begin.line, e.begin.column, type, later});
    }
    for (const base::Diagnostic& d : result.diagnostics)
        if (d.rule == "unknown-key-name" && d.severity != base::Severity::note)
            spans.push_back({d.place.offset, d.end.offset, d.place.line, d.place.column,
                             TokenType::unknown_name, TokenType::unknown_name});
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.begin < b.begin; });
    return spans;
}

} // namespace

std::vector<Token> tokens(std::string_view text, const stencil::Result& result, Encoding encoding) {
    std::vector<Token> out;
    // Where the last token ended: its line, its byte offset and the code
    // units before it on its line. The next token on the same line counts
    // on from there, so a long line is not counted again for each token.
    std::uint64_t at_line = ~std::uint64_t{0};
    std::size_t at_offset = 0;
    std::uint64_t at_units = 0;
    std::size_t covered = 0;
    for (const Span& span : spans_of(result)) {
        std::size_t begin = std::min(span.begin, text.size());
        std::size_t end = std::min(span.end, text.size());
        if (begin < covered || end <= begin) continue;
        covered = end;
        std::uint64_t line = span.line == 0 ? 0 : span.line - 1;
        std::uint64_t units;
        if (line == at_line && begin >= at_offset) {
            units = at_units + code_units(text.substr(at_offset, begin - at_offset), encoding);
        } else {
            std::size_t bytes =
                std::min<std::uint64_t>(span.column == 0 ? 0 : span.column - 1, begin);
            units = code_units(text.substr(begin - bytes, bytes), encoding);
        }
        TokenType type = span.type;
        std::size_t p = begin;
        while (p < end) {
            std::size_t q = text.find_first_of("\r\n", p);
            if (q == std::string_view::npos || q > end) q = end;
            std::uint64_t length = code_units(text.substr(p, q - p), encoding);
            if (length > 0) out.push_back({line, units, length, type});
            at_line = line;
            at_offset = q;
            at_units = units + length;
            if (q == end) break;
            // Past the line end, CR LF as one: the next piece starts a line.
            p = q + (text[q] == '\r' && q + 1 < text.size() && text[q + 1] == '\n' ? 2 : 1);
            ++line;
            units = 0;
            type = span.later_lines;
            at_line = line;
            at_offset = std::min(p, end);
            at_units = 0;
        }
    }
    return out;
}

} // namespace lsp
