// The listing of a stencil image: what each key types, element by element,
// with image offsets and bytes, for reading and for diffing. Its form is
// kept stable (the README documents it).
#pragma once

#include "image_elements.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace stencil {

std::string image_listing(std::span<const std::uint8_t> bytes, const ImageElements& contents);

} // namespace stencil
