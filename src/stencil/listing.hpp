// The listing of a stencil image: what each key types, element by element,
// with image offsets and bytes, for reading and for diffing. Its form is
// kept stable (the README documents it).
#pragma once

#include "image_elements.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace stencil {

// The last line counts the room left against the largest image, or, for a
// slot read from a touchpad, `room_left`: the room between its slots.
std::string image_listing(std::span<const std::uint8_t> bytes, const ImageElements& contents,
                          std::optional<std::size_t> room_left = std::nullopt);

} // namespace stencil
