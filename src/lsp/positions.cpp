#include "positions.hpp"

#include "../base/utf8.hpp"

#include <algorithm>

namespace lsp {

namespace {

// The length of the UTF-8 sequence that begins at `text[i]`, and the UTF-16
// units it makes; a byte that begins none is one unit of one byte.
struct Sequence {
    std::size_t bytes;
    std::uint64_t units;
};

Sequence sequence_at(std::string_view text, std::size_t i) {
    // Overlong forms, surrogates and code points above U+10FFFF too.
    base::Utf8Sequence sequence = base::utf8_sequence(text.substr(i));
    if (sequence.fault != base::Utf8Fault::none) return {1, 1};
    return {sequence.length, sequence.length == 4 ? 2u : 1u};
}

} // namespace

std::uint64_t code_units(std::string_view text, Encoding encoding) {
    if (encoding == Encoding::utf8) return text.size();
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            ++units;
            continue;
        }
        Sequence s = sequence_at(text, i);
        i += s.bytes;
        units += s.units;
    }
    return units;
}

Position place_position(std::string_view text, const base::StencilPlace& place, Encoding encoding) {
    std::uint64_t line = place.line == 0 ? 0 : place.line - 1;
    std::size_t offset = std::min<std::uint64_t>(place.offset, text.size());
    std::size_t bytes = std::min<std::uint64_t>(place.column == 0 ? 0 : place.column - 1, offset);
    return {line, code_units(text.substr(offset - bytes, bytes), encoding)};
}

LineIndex::LineIndex(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            starts_.push_back(i + 1);
        } else if (c == '\n') {
            starts_.push_back(i + 1);
        }
    }
}

std::string_view LineIndex::line_text(std::uint64_t line) const {
    if (line >= starts_.size()) return {};
    std::size_t begin = starts_[line];
    std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text_.size();
    while (end > begin && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
    return text_.substr(begin, end - begin);
}

Position LineIndex::position(const base::StencilPlace& place, Encoding encoding) const {
    std::uint64_t line = place.line == 0 ? 0 : place.line - 1;
    if (line >= starts_.size()) {
        // Behind the last line: the end of the buffer.
        line = starts_.size() - 1;
        return {line, code_units(line_text(line), encoding)};
    }
    std::string_view text = line_text(line);
    std::uint64_t bytes = place.column == 0 ? 0 : place.column - 1;
    // A place behind the line's last byte (the end of a token at a line end)
    // counts the bytes it has.
    if (bytes > text.size()) bytes = text.size();
    return {line, code_units(text.substr(0, bytes), encoding)};
}

std::size_t LineIndex::offset(const Position& position, Encoding encoding) const {
    if (position.line >= starts_.size()) return text_.size();
    std::string_view text = line_text(position.line);
    std::size_t base = starts_[position.line];
    if (encoding == Encoding::utf8)
        return base + std::min<std::uint64_t>(position.character, text.size());
    std::uint64_t units = 0;
    std::size_t i = 0;
    while (i < text.size() && units < position.character) {
        Sequence s = sequence_at(text, i);
        // A position between the two halves of a surrogate pair means the
        // character that holds them.
        if (units + s.units > position.character) break;
        i += s.bytes;
        units += s.units;
    }
    return base + i;
}

} // namespace lsp
