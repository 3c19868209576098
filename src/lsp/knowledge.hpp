// What the server tells about the stencil language: the one-line
// descriptions behind a completion and the text of a hover, all taken from
// the key tables and the translation.
#pragma once

#include "../stencil/translation.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

struct CompletionEntry {
    std::string label;  // the name as it stands behind '<'
    std::string insert; // what completes it: the name and, for most, the '>'
    std::string detail; // one line: the bytes and the key, or what it does
    bool control = false;
};

// Every key name of the tables, then the control words and OUT=.
const std::vector<CompletionEntry>& completion_entries();

// Markdown for the element under the cursor; `result` is the translation the
// element belongs to, `written` the element's text in the buffer, `layout`
// the one its text was typed on (none: the US tables).
std::string hover_text(const stencil::Result& result, const stencil::SourceElement& element,
                       std::string_view written, const stencil::Layout* layout = nullptr);

// The bytes a key's definition makes behind its KEY_MARK; the final
// KEY_MARK that closes the image is no part of the last one.
std::uint32_t definition_size(const stencil::Result& result, const stencil::KeyDefinition& d);

// `text` as a Markdown code span that shows it as it is, backticks and
// blanks included.
std::string markdown_code(std::string_view text);

// "12 16 12".
std::string hex_bytes(const std::uint8_t* bytes, std::size_t count);

} // namespace lsp
