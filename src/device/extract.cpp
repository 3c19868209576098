#include "extract.hpp"

#include "../stencil/image.hpp"
#include "config_block.hpp"

#include <cstdio>

namespace {

// Device memory ends below 0x8000. The small memory shows itself again
// every 8192 bytes, so a device address lands at its remainder in the file.
constexpr std::uint32_t MEMORY_END = 0x8000;

std::uint8_t byte_at(std::span<const std::uint8_t> memory, std::uint32_t address) {
    return memory[address % memory.size()];
}

std::uint16_t field(std::span<const std::uint8_t> memory, std::uint16_t address) {
    return static_cast<std::uint16_t>(byte_at(memory, address) << 8 |
                                      byte_at(memory, address + 1u));
}

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

bool refuse(std::string& reason, std::string text) {
    reason = std::move(text);
    return false;
}

} // namespace

bool extract_slot(std::span<const std::uint8_t> memory, std::uint8_t slot,
                  std::vector<std::uint8_t>& image, std::string& reason) {
    if (memory.size() != SMALL_MEMORY_SIZE && memory.size() != LARGE_MEMORY_SIZE)
        return refuse(reason, "a device memory holds 8192 or 32768 bytes, not " +
                                  std::to_string(memory.size()));
    std::uint8_t version_high = byte_at(memory, VERSION_FIELD);
    std::uint8_t version_low = byte_at(memory, VERSION_FIELD + 1u);
    if (version_high != DEVICE_VERSION_HIGH || version_low != DEVICE_VERSION_LOW)
        return refuse(reason,
                      "device_version is " +
                          hex4(static_cast<std::uint16_t>(version_high << 8 | version_low)) +
                          ", not the known 0x0400");
    std::uint16_t memory_start = field(memory, MEMORY_START_FIELD);
    std::uint16_t slot1_end = field(memory, SLOT1_END_FIELD);
    std::uint16_t slot2_start = field(memory, SLOT2_START_FIELD);
    std::uint16_t memory_top = field(memory, MEMORY_TOP_FIELD);
    std::string fields = "memory_start " + hex4(memory_start) + ", slot1_end " + hex4(slot1_end) +
                         ", slot2_start " + hex4(slot2_start) + ", memory_top " + hex4(memory_top);
    // Every download settles memory_start first; anything else means that
    // nothing was ever loaded.
    if (memory_start != SMALL_MEMORY_START && memory_start != LARGE_MEMORY_START)
        return refuse(reason, "no stencil was ever loaded into this device (" + fields + ")");

    std::uint32_t first = slot == 2 ? slot2_start : memory_start;
    std::uint32_t last = slot == 2 ? memory_top : slot1_end;
    std::string name = slot == 2 ? "slot 2" : "slot 1";
    if (last < first) return refuse(reason, name + " is empty (" + fields + ")");
    if (last >= MEMORY_END)
        return refuse(reason, name + " would reach past the end of the device memory at 0x7FFF (" +
                                  fields + ")");
    if (slot == 1 && slot1_end >= slot2_start)
        return refuse(reason, "slot 1 would run into slot 2 (" + fields + ")");
    if (slot == 2 && slot2_start <= slot1_end && slot1_end >= memory_start)
        return refuse(reason, "slot 2 would run into slot 1 (" + fields + ")");
    std::uint32_t size = last - first + 1;
    if (size < STREAM_START + 1u || size > IMAGE_CAPACITY || size > memory.size())
        return refuse(reason, name + " holds " + std::to_string(size) +
                                  " bytes, which is no image size (" + fields + ")");

    image.resize(size);
    for (std::uint32_t i = 0; i < size; ++i) image[i] = byte_at(memory, first + i);
    // The download stored each defined entry as load address + position;
    // an undefined one stays 00 00.
    for (unsigned key = 1; key <= KEY_COUNT; ++key) {
        auto stored = static_cast<std::uint16_t>(image[2 * key + 1] << 8 | image[2 * key + 2]);
        if (stored == 0) continue;
        auto position = static_cast<std::uint16_t>(stored - first);
        if (position < STREAM_START + 1u)
            return refuse(reason, "the entry of key " + std::to_string(key) + " in " + name +
                                      " holds " + hex4(stored) +
                                      ", which is no address of a definition in the slot (" +
                                      fields + ")");
        image[2 * key + 1] = static_cast<std::uint8_t>(position >> 8);
        image[2 * key + 2] = static_cast<std::uint8_t>(position & 0xFF);
    }
    return true;
}
