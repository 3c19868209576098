/*
 * Turns a translation into what an editor shows about each key definition. definition_previews
 * plays the definitions on the finished image; preview_markdown and lens_title then word a single
 * preview, long for a hover and short for a lens. defined_again supplies the line number that
 * makes preview_markdown call a definition dead.
 */
#include "key_preview.hpp"

#include "../stencil/image_elements.hpp"
#include "knowledge.hpp"

namespace lsp {

namespace {

std::string size_words(std::uint32_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

} // namespace

std::vector<std::optional<stencil::KeyPreview>>
definition_previews(const stencil::Result& result, const stencil::Layout* layout,
                    const stencil::TypedText& typed) {
    // Either empty or exactly one entry per definition, so index i here is index i in
    // `result.definitions`. An image that cannot be read back gives the empty list as well, and
    // `refusal` is dropped.
    std::vector<std::optional<stencil::KeyPreview>> previews;
    if (result.status != base::STATUS_SUCCESS) return previews;
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    // The image was made on the layout, and may hold keys that only it
    // gives (the one beside Left Shift): the touchpad plays them all.
    if (!stencil::read_image_elements(result.image, contents, refusal, layout, true))
        return previews;
    for (const stencil::KeyDefinition& d : result.definitions)
        previews.push_back(
            stencil::preview_definition(result.image, contents, d.key, d.image_offset, typed));
    return previews;
}

// Looks forward from `i`, so with key 5 at indices 0, 2 and 4, index 0 gets the line of 2, and 4
// gets none.
std::optional<std::uint64_t> defined_again(const stencil::Result& result, std::size_t i) {
    const auto& definitions = result.definitions;
    for (std::size_t j = i + 1; j < definitions.size(); ++j)
        if (definitions[j].key == definitions[i].key) return definitions[j].begin.line;
    return std::nullopt;
}

std::string preview_markdown(const stencil::KeyPreview& preview,
                             std::optional<std::uint64_t> again) {
    std::string key = std::to_string(preview.key);
    std::string text = again ? "**Dead:** key " + key + " is defined again on line " +
                                   std::to_string(*again) + "; this definition types "
                             : "**Key " + key + " types** ";
    // Each event ends its own line, which also puts the closing fence on a line by itself; the
    // blank line before each warning makes it a paragraph.
    text += markdown_code(preview.text) + ", " + size_words(preview.bytes) + "\n\n```\n";
    for (const touchpad::Played& p : preview.played) text += stencil::played_line(p) + "\n";
    text += "```";
    for (const stencil::PreviewWarning& w : preview.warnings) text += "\n\n⚠ " + w.reason;
    return text;
}

std::string lens_title(const stencil::KeyPreview& preview) {
    return "types \"" + preview.text + "\", " + size_words(preview.bytes);
}

} // namespace lsp
