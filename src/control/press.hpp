// --press: a key of a stencil image typed into this PC, through a virtual
// keyboard, as the touchpad plays it.
#pragma once

#include "../stencil/image_elements.hpp"
#include "../stencil/translation.hpp"
#include "run.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace control {

// The name the system shows for the virtual keyboard.
inline constexpr const char* VIRTUAL_KEYBOARD_NAME = "TOLVERAN touchpad (emulated)";

// Types run.keys' one key of the image, with its pauses; the image came
// from `name`.
base::Ending press_key(const Run& run, std::span<const std::uint8_t> bytes,
                       const stencil::ImageElements& contents, const std::string& name,
                       const stencil::Result* translation);

} // namespace control
