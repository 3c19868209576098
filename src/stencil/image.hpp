// The stencil image: three header bytes, the key table of 230 entries and
// the definition stream, built by the translator and sent by the download.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t IMAGE_CAPACITY = 32768;
inline constexpr std::uint16_t KEY_COUNT = 230;
inline constexpr std::uint16_t STREAM_START = 463;

inline constexpr std::uint8_t KEY_MARK = 0xFF;
inline constexpr std::uint8_t DELAY_MARK = 0xFE;
inline constexpr std::uint8_t EXT_MARK = 0xFD;
inline constexpr std::uint8_t RAW_MARK = 0xFC;
inline constexpr std::uint8_t RAW_END = 0x00;
inline constexpr std::uint8_t REPEAT_BEGIN = 0xFB;
inline constexpr std::uint8_t REPEAT_END = 0xFA;
inline constexpr std::uint8_t SHIFT_CODE = 0x12;

extern std::uint8_t image[IMAGE_CAPACITY];
extern std::uint16_t image_size;

void image_reset();
// Ends the run with STATUS_STENCIL_TOO_LARGE rather than write past the buffer.
void image_append(std::uint8_t byte);
void image_set_delay(std::uint16_t value);
void image_begin_key(std::uint16_t key);
std::uint16_t relocated_entry(std::uint16_t key, std::uint16_t load_address);

// How many keys have a definition.
unsigned image_defined_keys();
