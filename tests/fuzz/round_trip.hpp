// The round trip that both fuzz targets require of an image that the image
// reader accepts: the listing is made without fault, and the decompiled
// stencil translates back to exactly the same bytes. And the layout both
// read and translate on.
#pragma once

#include "platform/keymap.hpp"
#include "stencil/decompile.hpp"
#include "stencil/image_elements.hpp"
#include "stencil/listing.hpp"
#include "support/translate_in_process.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

// A layout with dead keys and AltGr, compiled once per fuzz run.
inline const stencil::Layout& fuzz_layout() {
    static const std::unique_ptr<platform::Keymap> keymap = [] {
        std::string error;
        auto compiled = platform::Keymap::compile("de", error);
        if (!compiled) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return compiled;
    }();
    return keymap->layout();
}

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
