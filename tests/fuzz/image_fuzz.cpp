// Coverage-guided fuzzing of the inspection's readers on arbitrary bytes:
// taken as an image, also on a keyboard layout, and as the memory of a
// device file whose two slots are taken out. Whatever the bytes, each reader
// refuses them with a reason or gives an image whose decompiled stencil
// translates back to it.

#include "device/extract.hpp"
#include "platform/keymap.hpp"
#include "round_trip.hpp"
#include "stencil/translation.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void inspect_image(std::span<const std::uint8_t> bytes) {
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    // The form alone, as a restore and a backup check it: never stricter.
    stencil::ImageElements form;
    stencil::ImageRefusal form_refusal;
    const bool form_read = read_image_elements(bytes, form, form_refusal, nullptr, true);
    if (read_image_elements(bytes, contents, refusal)) {
        if (!form_read) {
            std::fprintf(stderr, "the form alone refused: %s\n", form_refusal.reason.c_str());
            std::abort();
        }
        require_round_trip(bytes, contents);
    } else if (refusal.reason.empty() || refusal.offset >= bytes.size() + 1) {
        std::fprintf(stderr, "refusal without a reason or a place\n");
        std::abort();
    }
}

// On a layout with dead keys and AltGr, as --layout de reads an image: the
// characters the bytes type there, and a stencil of them that the same
// layout translates back to the same bytes.
void inspect_on_layout(std::span<const std::uint8_t> bytes) {
    const stencil::Layout& layout = fuzz_layout();
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    if (!read_image_elements(bytes, contents, refusal, &layout)) {
        if (refusal.reason.empty()) std::abort();
        return;
    }
    (void)image_listing(bytes, contents);
    stencil::Options options;
    options.layout = &layout;
    stencil::Result back = stencil::translate_text(decompiled_stencil(bytes, contents), options);
    if (back.status != 0 ||
        !std::equal(bytes.begin(), bytes.end(), back.image.begin(), back.image.end())) {
        std::fprintf(stderr, "decompiled on layout de (status %d), other bytes\n",
                     static_cast<int>(back.status));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    inspect_image(bytes);
    inspect_on_layout(bytes);

    // The same bytes as a device memory: the small one unless they need more
    // room, the rest of it zero.
    std::vector<std::uint8_t> memory(size <= 8192 ? 8192 : 32768, 0);
    std::copy_n(data, std::min(size, memory.size()), memory.begin());
    for (std::uint8_t slot : {1, 2}) {
        std::vector<std::uint8_t> image;
        std::string reason;
        if (device::extract_slot(memory, slot, image, reason))
            inspect_image(image);
        else if (reason.empty())
            std::abort();
    }
    return 0;
}
