#include "decompile.hpp"

#include <vector>

namespace stencil {

namespace {

constexpr std::size_t LINE_LIMIT = 78;
constexpr const char* LINE_END = "\r\n";

struct Writer {
    std::string out;
    std::size_t column = 0;

    void end_line() {
        if (column == 0) return;
        out += LINE_END;
        column = 0;
    }
    // Line ends mean nothing between two pieces, so a long definition breaks
    // there. A piece is a token or one character; no piece is broken.
    void piece(const std::string& text) {
        if (column > 0 && column + text.size() > LINE_LIMIT) end_line();
        out += text;
        column += text.size();
    }
    void line(const std::string& text) {
        end_line();
        piece(text);
        end_line();
    }
};

} // namespace

std::string decompiled_stencil(std::span<const std::uint8_t> bytes, const ImageElements& contents) {
    const std::vector<Element>& elements = contents.elements;

    // A definition nothing points to takes the number of the next key
    // defined after it: translating that key's later definition again
    // leaves it unreferenced, as it was.
    std::vector<std::uint16_t> key_of(elements.size(), 0);
    std::uint16_t next_key = 0;
    for (std::size_t i = elements.size(); i-- > 0;) {
        if (elements[i].kind != ElementKind::key_mark || elements[i].final) continue;
        if (elements[i].value != 0) next_key = elements[i].value;
        key_of[i] = elements[i].value != 0 ? elements[i].value : next_key;
    }

    Writer writer;
    writer.line("<0>");
    writer.line("<DELAY=" + std::to_string(contents.default_delay) + ">");
    if (elements.size() == 1) writer.line("<REM>"); // a stencil has a body, if only a comment
    if (elements.front().kind != ElementKind::key_mark)
        writer.line("<REM before the first key: no key types what follows>");
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& element = elements[i];
        switch (element.kind) {
        case ElementKind::key_mark:
            if (element.final) break;
            writer.end_line();
            if (element.value == 0)
                writer.line("<REM nothing points to the next definition: key " +
                            std::to_string(key_of[i]) + " is defined again further on>");
            writer.piece(std::string("<").append(std::to_string(key_of[i])).append(">"));
            break;
        case ElementKind::raw_run:
            // Two raw runs in a row would join into one without a token
            // between them that closes the first.
            if (i > 0 && elements[i - 1].kind == ElementKind::raw_run) writer.piece("<REM>");
            for (std::uint32_t at = element.offset + 1; at + 1 < element.offset + element.length;
                 ++at)
                writer.piece("<OUT=" + std::to_string(bytes[at]) + ">");
            break;
        default:
            writer.piece(element_notation(element, bytes, contents.default_delay));
            break;
        }
    }
    writer.end_line();
    return writer.out;
}

} // namespace stencil
