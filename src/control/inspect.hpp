// An inspection: one source (a stencil, an image file, or a slot of an
// emulated touchpad's device file) made into a listing, a stencil again,
// or an image file. Nothing is sent anywhere and nothing shows on a screen.
#pragma once

#include <string>
#include <vector>

// Runs the inspection that run_settings asks for; `arguments` holds the
// stencil name when the source is a stencil. Ends the run through finish.
[[noreturn]] void inspect(const std::vector<std::string>& arguments);
