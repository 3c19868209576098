// Places in a buffer as the protocol counts them: a line from 0 and a
// character offset within it, in UTF-16 code units unless the client and the
// server agreed on UTF-8 (bytes). The translation counts lines as an editor
// does and columns in bytes, so both sides meet at a line's first byte.
#pragma once

#include "../base/diagnostic.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lsp {

enum class Encoding : std::uint8_t { utf16, utf8 };

struct Position {
    std::uint64_t line = 0;
    std::uint64_t character = 0;
};

// The starts of the lines of one buffer: CR LF, CR and LF each end a line.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);

    std::size_t line_count() const { return starts_.size(); }
    // A place of the translation (line and byte column from 1).
    Position position(const base::StencilPlace& place, Encoding encoding) const;
    // The byte offset of a protocol position, kept within its line.
    std::size_t offset(const Position& position, Encoding encoding) const;
    // The bytes of line `line` (from 0) without its line end.
    std::string_view line_text(std::uint64_t line) const;

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

// A place of the translation found from its own offset and column alone,
// without the lines before it: what the diagnostics of a long buffer need.
Position place_position(std::string_view text, const base::StencilPlace& place, Encoding encoding);

// How many code units of `encoding` the bytes of `text` make. A byte that
// begins no valid UTF-8 sequence counts as one unit, as an editor shows it
// as one replacement character.
std::uint64_t code_units(std::string_view text, Encoding encoding);

} // namespace lsp
