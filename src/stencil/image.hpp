// The stencil image: three header bytes, the key table of 230 entries and
// the definition stream, built by the translator and sent by the download.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace stencil {

inline constexpr std::uint32_t IMAGE_CAPACITY = 32768;
inline constexpr std::uint16_t KEY_COUNT = 230;
// Byte 0, then the default delay, high byte first.
inline constexpr std::uint16_t HEADER_SIZE = 3;
inline constexpr std::uint16_t STREAM_START = HEADER_SIZE + 2 * KEY_COUNT;
static_assert(STREAM_START == 463);
// The smallest image: the header, the key table and one KEY_MARK.
inline constexpr std::uint32_t IMAGE_MINIMUM = STREAM_START + 1;

// "an image holds 464 to 32768 bytes": what every refusal of an image's size says.
std::string image_size_words();

inline constexpr std::uint8_t KEY_MARK = 0xFF;
inline constexpr std::uint8_t DELAY_MARK = 0xFE;
inline constexpr std::uint8_t EXT_MARK = 0xFD;
inline constexpr std::uint8_t RAW_MARK = 0xFC;
inline constexpr std::uint8_t RAW_END = 0x00;
inline constexpr std::uint8_t REPEAT_BEGIN = 0xFB;
inline constexpr std::uint8_t REPEAT_END = 0xFA;
inline constexpr std::uint8_t SHIFT_CODE = 0x12;

// Where key k's entry stands in the key table: two bytes, high byte first.
constexpr std::uint32_t entry_position(std::uint16_t key) {
    return 2u * key + 1u;
}

// Key k's entry: the image offset of its definition's first byte, 0 for a
// key without one.
std::uint16_t image_entry(std::span<const std::uint8_t> image, std::uint16_t key);
// The entry as the touchpad keeps it for an image loaded at `load_address`:
// moved by it, and 0 where the key has no definition.
std::uint16_t relocated_entry(std::span<const std::uint8_t> image, std::uint16_t key,
                              std::uint16_t load_address);

// How many keys have a definition.
unsigned image_defined_keys(std::span<const std::uint8_t> image);

} // namespace stencil
