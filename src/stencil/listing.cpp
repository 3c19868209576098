/*
 * Writes an image's elements as text in a single pass: a heading for each key mark, then lines of
 * offset, hex bytes and notation, and a closing line of totals. Neighbouring text elements are
 * merged onto shared lines and raw runs are split over several, while other kinds take one line
 * each. The element offsets index straight into the image bytes, so both arguments must describe
 * the same image.
 */
#include "listing.hpp"

#include "../base/numbers.hpp"
#include "image.hpp"

#include <algorithm>
#include <cstdio>

namespace stencil {

namespace {

// Ten bytes fill the bytes column; longer text and raw runs go on over
// further lines, each with its own offset.
constexpr std::uint32_t BYTES_PER_LINE = 10;
// Two fewer than the column holds: a run short enough for one line also shows its opening and
// closing marks there, 1 + 8 + 1 = 10 bytes.
constexpr std::uint32_t RAW_BYTES_PER_LINE = 8;

void element_line(std::string& out, std::span<const std::uint8_t> bytes, std::uint32_t offset,
                  std::uint32_t count, const std::string& notation) {
    char head[16];
    std::snprintf(head, sizeof head, "  %5u  ", static_cast<unsigned>(offset));
    out += head;
    std::string hex;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) hex += ' ';
        hex += base::hex(bytes[offset + i], 2);
    }
    // Pads to 29 characters, ten hex pairs and nine blanks, so the notations line up. A longer
    // string would be cut here, so callers keep count within BYTES_PER_LINE.
    hex.resize(BYTES_PER_LINE * 3 - 1, ' ');
    out += hex;
    out += "  ";
    out += notation;
    out += '\n';
}

// The notation covers the payload alone, but the bytes column also shows the marks. With offset
// 100 and length 14, the payload is 101 to 112: the first line starts at 100 with 9 bytes, the
// second at 109 with 5, the last being the RAW_END.
void raw_run_lines(std::string& out, std::span<const std::uint8_t> bytes, const Element& run) {
    std::uint32_t first = run.offset + 1;
    std::uint32_t end = run.offset + run.length - 1; // the RAW_END
    for (std::uint32_t from = first; from < end; from += RAW_BYTES_PER_LINE) {
        std::uint32_t to = std::min(end, from + RAW_BYTES_PER_LINE);
        std::uint32_t line_start = from == first ? run.offset : from;
        std::uint32_t line_end = to == end ? end + 1 : to;
        std::string notation;
        for (std::uint32_t i = from; i < to; ++i)
            notation += "<OUT=" + std::to_string(bytes[i]) + ">";
        element_line(out, bytes, line_start, line_end - line_start, notation);
    }
}

} // namespace

std::string image_listing(std::span<const std::uint8_t> bytes, const ImageElements& contents,
                          std::optional<std::size_t> room_left) {
    std::string out = "default delay " + std::to_string(contents.default_delay) + "\n";
    const auto& elements = contents.elements;
    if (!elements.empty() && elements.front().kind != ElementKind::key_mark)
        out += "before the first key at " + std::to_string(STREAM_START) + "\n";
    for (std::size_t i = 0; i < elements.size();) {
        const Element& element = elements[i];
        switch (element.kind) {
        case ElementKind::key_mark: {
            // A definition starts one byte behind its mark; the final mark has none, so its own
            // offset is printed instead.
            std::string at = std::to_string(element.offset + 1);
            if (element.final)
                out += "end at " + std::to_string(element.offset) + "\n";
            else if (element.value != 0)
                out += "key <" + std::to_string(element.value) + "> at " + at + "\n";
            else
                out += "unreferenced at " + at + "\n";
            ++i;
            break;
        }
        case ElementKind::text: {
            // A run of text as the text it types, quoted so that blanks show.
            std::uint32_t start = element.offset;
            std::uint32_t count = 0;
            std::string text;
            // An element is not split: with 8 bytes taken, one of 3 starts the next line. The
            // index advances only inside this loop, so a text element must itself fit in
            // BYTES_PER_LINE.
            while (i < elements.size() && elements[i].kind == ElementKind::text &&
                   count + elements[i].length <= BYTES_PER_LINE) {
                text += stencil::utf8(elements[i].character);
                count += elements[i].length;
                ++i;
            }
            element_line(out, bytes, start, count, "\"" + text + "\"");
            break;
        }
        case ElementKind::raw_run:
            raw_run_lines(out, bytes, element);
            ++i;
            break;
        default:
            element_line(out, bytes, element.offset, element.length,
                         element_notation(element, bytes, contents.default_delay));
            ++i;
            break;
        }
    }
    out += std::to_string(contents.size) + " bytes, " + std::to_string(contents.keys_defined) +
           (contents.keys_defined == 1 ? " key defined, " : " keys defined, ") +
           std::to_string(room_left.value_or(IMAGE_CAPACITY - contents.size)) +
           " bytes of room left\n";
    return out;
}

} // namespace stencil
