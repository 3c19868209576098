// The stencil in its one canonical form, for --fmt and an editor's
// formatting: the same image, written the same way whoever wrote it.
//
// Each token is spelled one way: key names and control words in capitals
// (<ENTER>, <REM ...>), numbers in decimal without sign or leading zeros,
// <DELAY=n> and <OUT=n> with '='. The header is the two lines <0> and
// <DELAY=n>; each key definition starts a line. Text and comments stay as
// they are; line breaks stay where they were, with at most one empty line
// in a row, and the text ends with a line end. What the reader drops (NUL
// bytes, the line ends themselves) cannot change the image, and no byte it
// reads is added, removed or moved.
#pragma once

#include "translation.hpp"

#include <string>
#include <string_view>

namespace stencil {

struct Formatted {
    // False where the stencil has an error: then `text` is empty, and the
    // error is in `translation`.
    bool ok = false;
    std::string text;
    Result translation; // of the text as given
};

// The line end a text uses: its first one (CR LF, CR or LF), CR LF where it
// has none.
std::string_view line_end_of(std::string_view text);

// `text` in the canonical form, with the text's own line end. With a
// layout, the text is read as that layout's characters (UTF-8), as the
// translation reads it.
Formatted format_stencil(std::string_view text, const Layout* layout = nullptr);
// The same with `line_end` ("\r\n", "\n" or "\r") for every line.
Formatted format_stencil(std::string_view text, std::string_view line_end,
                         const Layout* layout = nullptr);

} // namespace stencil
