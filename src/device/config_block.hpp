// The touchpad's configuration block: five fields of two bytes, high byte
// first, at fixed device addresses. The download reads and writes them; the
// extraction of a slot from a device file reads them back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace device {

inline constexpr std::uint16_t MEMORY_START_FIELD = 0x7F63;
inline constexpr std::uint16_t SLOT1_END_FIELD = 0x7F65;
inline constexpr std::uint16_t SLOT2_START_FIELD = 0x7F67;
inline constexpr std::uint16_t MEMORY_TOP_FIELD = 0x7F69;
inline constexpr std::uint16_t VERSION_FIELD = 0x7F6B;

// The only device version the tool knows, as its two bytes read.
inline constexpr std::uint8_t DEVICE_VERSION_HIGH = 0x04;
inline constexpr std::uint8_t DEVICE_VERSION_LOW = 0x00;

// Whether the version field's two bytes name the version the tool knows.
constexpr bool known_version(std::uint8_t high, std::uint8_t low) {
    return high == DEVICE_VERSION_HIGH && low == DEVICE_VERSION_LOW;
}

// The two memory starts a device can have: the small memory's stencils
// begin at 0x6001, the large memory's at 0x0001.
inline constexpr std::uint16_t SMALL_MEMORY_START = 0x6001;
inline constexpr std::uint16_t LARGE_MEMORY_START = 0x0001;

// The two memories a touchpad can have, in bytes: as many as an emulated
// touchpad's device file holds.
inline constexpr std::size_t SMALL_MEMORY_SIZE = 8192;
inline constexpr std::size_t LARGE_MEMORY_SIZE = 32768;

} // namespace device
