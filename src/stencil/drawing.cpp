/*
 * Draws the touchpad as one A4 page of SVG: a title, a grid with a cell for each key, and a bar
 * that shows how the memory is shared out. Sizes are worked out from the page inwards, from the
 * columns to the cells and from the cells to the type, so another number of columns still fits the
 * sheet. The text is built from top to bottom in one string, and what comes from the caller as
 * text is escaped on its way in.
 */
#include "drawing.hpp"

#include "image.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace stencil {

namespace {

// The page in millimetres, A4 upright, with a margin that printers keep.
constexpr double PAGE_WIDTH = 210, PAGE_HEIGHT = 297, MARGIN = 10;
// The bar's share of the page holds a gap of 6, the bar of 6 and the caption, whose baseline lies
// 11 below the bar's top.
constexpr double TITLE_HEIGHT = 12, BAR_HEIGHT = 22;
// Ten keys in a row give 23 rows: the most square cells that hold all 230.
constexpr unsigned DEFAULT_COLUMNS = 10;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Counts UTF-8 characters by skipping continuation bytes, which have the form 10xxxxxx: "é" is two
// bytes and counts as one.
std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Light for a short definition, darker as it grows, never so dark that
// the legend cannot be read.
std::string shade(std::uint32_t bytes, std::uint32_t most) {
    // The square root spreads out the short definitions: 25 bytes where the longest has 100 gives
    // a share of 0.5, not 0.25, and the colour #c6d5f0.
    double share = most == 0 ? 0 : std::sqrt(static_cast<double>(bytes) / most);
    auto level = [share](int light, int dark) {
        return static_cast<int>(std::lround(light + (dark - light) * share));
    };
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", level(0xF2, 0x9A), level(0xF5, 0xB4),
                  level(0xFF, 0xE0));
    return colour;
}

} // namespace

// Replaces the five characters that XML reserves, so the result can stand in element text or in a
// quoted attribute. Each source character is looked at once, so the ampersand of an entity just
// written is not escaped again.
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string shortened(const std::string& text, std::size_t width) {
    if (characters(text) <= width) return text;
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // Stops only where a character starts, so none is cut in half, and leaves one place for
        // the ellipsis: "abcdefg" at width 5 becomes "abcd…". A width of 0 is treated as 1 here.
        if (starts && kept + 1 == std::max<std::size_t>(width, 1)) break;
        if (starts) ++kept;
        out += text[i];
    }
    return out + "…";
}

std::string touchpad_drawing(const std::vector<KeyPreview>& previews, const MemoryBar& bar,
                             unsigned columns) {
    if (columns == 0) columns = DEFAULT_COLUMNS;
    // Rounds up, so that a last row that is not full still gets its space.
    const unsigned rows = (KEY_COUNT + columns - 1) / columns;
    const double grid_width = PAGE_WIDTH - 2 * MARGIN;
    const double grid_height = PAGE_HEIGHT - 2 * MARGIN - TITLE_HEIGHT - BAR_HEIGHT;
    const double cell_width = grid_width / columns;
    // No taller than wide, so that many columns, and thus few rows, do not give tall narrow cells.
    // Ten columns give cells of 19 by about 10.57 mm.
    const double cell_height = std::min(grid_height / rows, cell_width);
    // The smaller limit wins: with ten columns the width gives 3.04 and the height about 3.38, so
    // the legend is 3.04 high and has room for 8 characters.
    const double legend_size = std::min(cell_height * 0.32, cell_width * 0.16);
    const double number_size = legend_size * 0.75;
    // A character of a sans-serif face is about 0.6 of its size wide.
    const auto legend_width =
        static_cast<std::size_t>(std::max(1.0, (cell_width - 1.5) / (legend_size * 0.66)));

    // Indexed by key number, with entry 0 unused. The pointers refer into `previews`; where a key
    // comes twice the later entry is drawn, and numbers out of range are left out.
    std::vector<const KeyPreview*> by_key(KEY_COUNT + 1, nullptr);
    // Starts at 1 so that the shade's divisor is never zero, even with no previews.
    std::uint32_t most = 1;
    for (const KeyPreview& k : previews) {
        if (k.key >= 1 && k.key <= KEY_COUNT) by_key[k.key] = &k;
        most = std::max(most, k.bytes);
    }

    // The viewBox has the same numbers as the size in millimetres, so one unit is 1 mm. The page
    // size is written out here and must change together with the constants above.
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210mm\" "
                      "height=\"297mm\" viewBox=\"0 0 210 297\" "
                      "font-family=\"DejaVu Sans, sans-serif\">\n"
                      "<rect width=\"210\" height=\"297\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + number(MARGIN) + "\" y=\"" + number(MARGIN + 6) + "\" font-size=\"5\">" +
           xml_escaped(bar.where) + "</text>\n";
    for (unsigned key = 1; key <= KEY_COUNT; ++key) {
        // Keys count from 1, cells from 0: with ten columns key 11 opens the second row.
        const unsigned row = (key - 1) / columns, column = (key - 1) % columns;
        const double x = MARGIN + column * cell_width;
        const double y = MARGIN + TITLE_HEIGHT + row * cell_height;
        const KeyPreview* k = by_key[key];
        svg += "<g>";
        // Viewers show a title element as a tooltip, so the full text can still be had where the
        // legend is shortened.
        if (k != nullptr) svg += "<title>" + xml_escaped(k->text) + "</title>";
        svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
               number(cell_width) + "\" height=\"" + number(cell_height) + "\" fill=\"" +
               (k != nullptr ? shade(k->bytes, most) : std::string("#ffffff")) +
               "\" stroke=\"#404040\" stroke-width=\"0.25\"/>";
        svg += "<text x=\"" + number(x + 0.8) + "\" y=\"" + number(y + number_size + 0.6) +
               "\" font-size=\"" + number(number_size) + "\" fill=\"#505050\">" +
               std::to_string(key) + "</text>";
        if (k != nullptr)
            svg += "<text x=\"" + number(x + cell_width / 2) + "\" y=\"" +
                   number(y + cell_height * 0.72) + "\" font-size=\"" + number(legend_size) +
                   "\" text-anchor=\"middle\">" + xml_escaped(shortened(k->text, legend_width)) +
                   "</text>";
        svg += "</g>\n";
    }

    // The memory bar: this image, the other slot where known, and what is
    // left between them.
    const double bar_y = MARGIN + TITLE_HEIGHT + rows * cell_height + 6;
    const double memory = std::max<double>(bar.memory, 1);
    const std::uint32_t other = bar.other_slot.value_or(0);
    // Capped at the memory size so that the unsigned subtraction below cannot wrap: 700 used and
    // 400 in the other slot, of 1000, leave 0 free.
    const std::uint32_t taken = std::min<std::uint32_t>(bar.memory, bar.used + other);
    const std::uint32_t free = bar.memory - taken;
    const double used_width = grid_width * std::min(1.0, bar.used / memory);
    const double other_width = grid_width * std::min(1.0, other / memory);
    svg += "<rect x=\"" + number(MARGIN) + "\" y=\"" + number(bar_y) + "\" width=\"" +
           number(grid_width) +
           "\" height=\"6\" fill=\"#ffffff\" stroke=\"#404040\" "
           "stroke-width=\"0.25\"/>\n";
    svg += "<rect x=\"" + number(MARGIN) + "\" y=\"" + number(bar_y) + "\" width=\"" +
           number(used_width) + "\" height=\"6\" fill=\"#5a78c0\"/>\n";
    // Drawn from the right end towards the left, so the white between the two is what is free. An
    // unknown slot gets no bar and counts as 0 bytes, which the caption makes plain.
    if (bar.other_slot)
        svg += "<rect x=\"" + number(MARGIN + grid_width - other_width) + "\" y=\"" +
               number(bar_y) + "\" width=\"" + number(other_width) +
               "\" height=\"6\" fill=\"#b0b0b0\"/>\n";
    std::string caption = std::to_string(bar.used) + " bytes used, " + std::to_string(free) +
                          " free of " + std::to_string(bar.memory);
    caption += bar.other_slot ? ", the other slot " + std::to_string(other) + " bytes"
                              : ", the other slot not known";
    svg += "<text x=\"" + number(MARGIN) + "\" y=\"" + number(bar_y + 11) +
           "\" font-size=\"3.5\">" + xml_escaped(caption) + "</text>\n";
    svg += "</svg>\n";
    return svg;
}

} // namespace stencil
