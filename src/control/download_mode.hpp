// The downloads' shared path, for a mode that sends an image of its own.
#pragma once

#include "run.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace control {

// The screen, a caption naming what is loaded, the operator's Shift + Load
// and the download of `image` into the run's slot; the history records it
// as `kind`, from `source`.
base::Ending download_stored_image(Run& run, const std::vector<std::uint8_t>& image,
                                   const char* kind, const std::string& source);

} // namespace control
