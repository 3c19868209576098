#include "image.hpp"

#include "../control/finish.hpp"
#include "../base/status.hpp"

std::uint8_t image[IMAGE_CAPACITY];
std::uint16_t image_size = 0;

void image_reset() {
    image_size = 0;
    while (image_size < STREAM_START) image_append(0x00);
}

void image_append(std::uint8_t byte) {
    if (image_size >= IMAGE_CAPACITY) finish(STATUS_STENCIL_TOO_LARGE);
    image[image_size++] = byte;
}

void image_set_delay(std::uint16_t value) {
    image[1] = static_cast<std::uint8_t>(value >> 8);
    image[2] = static_cast<std::uint8_t>(value & 0xFF);
}

void image_begin_key(std::uint16_t key) {
    image_append(KEY_MARK);
    image[2 * key + 1] = static_cast<std::uint8_t>(image_size >> 8);
    image[2 * key + 2] = static_cast<std::uint8_t>(image_size & 0xFF);
}

std::uint16_t relocated_entry(std::uint16_t key, std::uint16_t load_address) {
    std::uint8_t high = image[2 * key + 1];
    if (high == 0x00) return 0;
    auto entry = static_cast<std::uint16_t>(high << 8 | image[2 * key + 2]);
    return static_cast<std::uint16_t>(entry + load_address);
}

unsigned image_defined_keys() {
    unsigned count = 0;
    for (unsigned key = 1; key <= KEY_COUNT; ++key) count += image[2 * key + 1] != 0;
    return count;
}
