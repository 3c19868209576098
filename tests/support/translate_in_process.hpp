// Translation of stencil bytes inside the test process, through the tool's
// own reader and translator: the image, or the status that ended it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct Translation {
    int status = -1; // 0 for a complete image
    std::vector<std::uint8_t> image;
};

// Reads `stencil` from a file in memory; the run's end is caught, so a
// fault in the stencil comes back as its status.
Translation translate_in_process(const std::string& stencil, bool bulk_scans = true);

} // namespace test
