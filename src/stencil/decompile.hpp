// The decompiler: a stencil, with CR LF line ends, that translates back to
// exactly the bytes of a complete image.
//
// Where several stencils give the same bytes it writes one form: letters in
// lower case (what a bare letter key types), a character typed with Shift
// as that character (with a layout: every character that the layout types
// with exactly those bytes, as UTF-8), <RDELAY> for a delay equal to the default delay and
// <DELAY=n> for any other, and for a key that has several names the first
// name of the key-name table (the keypad keys by their N names: <N8>, not
// <UP>). Each definition starts a line of its own; long ones go on over
// further lines, which add no bytes. A definition that nothing points to is
// written where it stood, under a comment, with the number of the next key
// defined after it, whose later definition replaces it.
#pragma once

#include "image_elements.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace stencil {

std::string decompiled_stencil(std::span<const std::uint8_t> bytes, const ImageElements& contents);

} // namespace stencil
