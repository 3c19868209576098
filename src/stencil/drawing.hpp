// A picture of the touchpad as SVG, for one A4 page: the keys in a grid,
// each cell with its key number, its legend (what the key types, shortened
// to fit, whole in the cell's title) and a shade that grows with the bytes
// its definition takes; below, a bar of the slot's memory.
#pragma once

#include "preview.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stencil {

struct MemoryBar {
    std::uint32_t memory = 0;                // bytes the two slots share
    std::uint32_t used = 0;                  // this image's
    std::optional<std::uint32_t> other_slot; // the other slot's, where known
    std::string where;                       // "slot 1 of touchpad.bin", for the caption
};

// `columns` 0 picks the grid that fits all 230 keys on the page.
std::string touchpad_drawing(const std::vector<KeyPreview>& previews, const MemoryBar& bar,
                             unsigned columns);

// The legend shortened to at most `width` characters, an ellipsis ending
// what was cut; UTF-8 stays whole.
std::string shortened(const std::string& text, std::size_t width);

// Text for XML: &, <, >, " and ' as entities.
std::string xml_escaped(const std::string& text);

} // namespace stencil
