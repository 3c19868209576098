// What the server shows of a key's playing: the preview below a hover, and
// the code lens above each definition.
#pragma once

#include "../stencil/preview.hpp"
#include "../stencil/translation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lsp {

// The preview of each definition of a complete translation on `layout`
// (none: the US tables), in the order of the stencil (a key defined twice
// has two); empty when the translation failed.
std::vector<std::optional<stencil::KeyPreview>>
definition_previews(const stencil::Result& result, const stencil::Layout* layout,
                    const stencil::TypedText& typed);

// The line (from 1) of the next definition of the same key as definition
// `i`, which leaves that one dead; none where `i` is the key's last.
std::optional<std::uint64_t> defined_again(const stencil::Result& result, std::size_t i);

// Markdown: what the key types, its size, and its events as a block; for a
// dead definition, that the key is defined again on `again` and what this
// one types.
std::string preview_markdown(const stencil::KeyPreview& preview,
                             std::optional<std::uint64_t> again = std::nullopt);

// One line for a code lens: types "Checked: J.D.⏎", 22 bytes.
std::string lens_title(const stencil::KeyPreview& preview);

} // namespace lsp
