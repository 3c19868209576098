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

// The tool's own translation of `stencil`: the image, or the status of the
// fault in it.
Translation translate_in_process(const std::string& stencil);

} // namespace test
