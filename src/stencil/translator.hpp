// The translator: one forward pass over the stencil into the stencil image.
#pragma once

#include <cstdint>

extern std::uint16_t token_value;
extern std::uint16_t default_delay;
extern std::uint8_t raw_mode;

// Reads the stencil to its end and completes the image with its final
// KEY_MARK; a fault in the stencil ends the run with a line error.
void translate_stencil();

struct StencilPlace;
// Where the element being translated stands: the token's "<", or the
// character (the end of the input, after the last one).
StencilPlace translation_place();
