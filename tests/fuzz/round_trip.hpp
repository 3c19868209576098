// The round trip that both fuzz targets require of an image that the image
// reader accepts: the listing is made without fault, and the decompiled
// stencil translates back to exactly the same bytes.
#pragma once

#include "stencil/decompile.hpp"
#include "stencil/image_elements.hpp"
#include "stencil/listing.hpp"
#include "support/translate_in_process.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

inline void require_round_trip(std::span<const std::uint8_t> bytes,
                               const stencil::ImageElements& contents) {
    std::string listing = image_listing(bytes, contents);
    if (listing.rfind("default delay ", 0) != 0) {
        std::fprintf(stderr, "listing without its header\n");
        std::abort();
    }
    std::string stencil = decompiled_stencil(bytes, contents);
    test::Translation back = test::translate_in_process(stencil);
    if (back.status != 0 || back.image.size() != bytes.size() ||
        !std::equal(bytes.begin(), bytes.end(), back.image.begin())) {
        std::fprintf(stderr, "decompiled stencil (status %d) gives other bytes:\n%s\n", back.status,
                     stencil.c_str());
        std::abort();
    }
}
