/*
 * Reads the key table of an image in place; nothing here checks sizes, so the caller passes a full
 * table and a key from 1 to 230.
 */
#include "image.hpp"

namespace stencil {

std::string image_size_words() {
    return "an image holds " + std::to_string(IMAGE_MINIMUM) + " to " +
           std::to_string(IMAGE_CAPACITY) + " bytes";
}

std::uint16_t image_entry(std::span<const std::uint8_t> image, std::uint16_t key) {
    std::uint32_t at = entry_position(key);
    // High byte first: key 1 stands at offsets 3 and 4, where 0x01 0xD0 gives 464.
    return static_cast<std::uint16_t>(image[at] << 8 | image[at + 1]);
}

std::uint16_t relocated_entry(std::span<const std::uint8_t> image, std::uint16_t key,
                              std::uint16_t load_address) {
    // The high byte alone tells an entry that is set: no definition starts
    // below the stream.
    if (image[entry_position(key)] == 0x00) return 0;
    // The sum keeps its low 16 bits only.
    return static_cast<std::uint16_t>(image_entry(image, key) + load_address);
}

unsigned image_defined_keys(std::span<const std::uint8_t> image) {
    unsigned count = 0;
    for (std::uint16_t key = 1; key <= KEY_COUNT; ++key)
        count += image[entry_position(key)] != 0 ? 1u : 0u;
    return count;
}

} // namespace stencil
