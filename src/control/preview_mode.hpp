// --preview and --draw of an inspection's image, and what a layout types
// for the preview.
#pragma once

#include "../stencil/drawing.hpp"
#include "../stencil/image_elements.hpp"
#include "../stencil/preview.hpp"
#include "../stencil/translation.hpp"
#include "run.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace control {

// The text of key events on the run's layout (US without one); empty with
// `error` set when the layout cannot be had.
stencil::TypedText layout_text(const Run& run, std::string& error);

// The preview of `bytes` on standard output, its warnings on standard
// error: at their places in the stencil where `translation` recorded its
// elements, else by key.
// `recorded`, where given, translates the stencil again with its
// elements recorded, for a translation that did not record them.
base::Ending write_preview(const Run& run, std::span<const std::uint8_t> bytes,
                           const stencil::ImageElements& contents, const std::string& name,
                           const stencil::Result* translation,
                           const std::function<std::optional<stencil::Result>()>& recorded = {});

// The preview's warnings on standard error: at their places in the stencil
// where `translation` recorded its elements, else by key.
void say_preview_warnings(const std::vector<stencil::KeyPreview>& previews, const std::string& name,
                          const stencil::Result* translation);

// The preview as one JSON document, handed to `put` a piece at a time up
// to the first piece that it refuses (false); whether all went.
bool put_preview_json(const std::vector<stencil::KeyPreview>& previews,
                      const std::function<bool(std::string_view)>& put);

// The SVG picture of `bytes` on standard output, with the memory bar.
base::Ending write_drawing(const Run& run, std::span<const std::uint8_t> bytes,
                           const stencil::ImageElements& contents, const stencil::MemoryBar& bar);

} // namespace control
