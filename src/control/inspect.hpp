// An inspection: one source (a stencil, an image file, a slot of an
// emulated touchpad's device file, or a slot of the touchpad read over the
// line) made into a listing, a stencil again, or an image file. Nothing is
// written to the touchpad, and no screen is drawn.
#pragma once

namespace control {} // namespace control
