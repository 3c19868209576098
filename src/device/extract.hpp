// A stencil image taken back out of a touchpad's memory, as an emulated
// touchpad's device file keeps it or as the line reads it: the slot found
// from the configuration block, the key table turned back from device
// addresses into image positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace device {

// The configuration block's fields as the touchpad holds them.
struct ConfigFields {
    std::uint16_t memory_start = 0;
    std::uint16_t slot1_end = 0;
    std::uint16_t slot2_start = 0;
    std::uint16_t memory_top = 0;
    std::uint8_t version_high = 0;
    std::uint8_t version_low = 0;
};

// The fields of a device memory of 8192 or 32768 bytes.
ConfigFields config_fields(std::span<const std::uint8_t> memory);

// The memory a touchpad with this settled memory_start has: the small one
// starts its stencils at 0x6001.
std::size_t memory_size_of(const ConfigFields& fields);

// Where `slot` (1 or 2) lies: its first device address and its size. False,
// with `reason` naming the fields' values, for an unknown version, an empty
// slot or a configuration block that places nothing sensible there.
struct SlotRange {
    std::uint16_t first = 0;
    std::uint32_t size = 0;
};
bool find_slot(const ConfigFields& fields, std::size_t memory_size, std::uint8_t slot,
               SlotRange& range, std::string& reason);

// Turns the key table of `image`, as read from the slot at `first`, back
// from device addresses into image positions. False, with `reason`, for an
// entry that points at no definition in the slot.
bool restore_entries(std::vector<std::uint8_t>& image, const ConfigFields& fields,
                     std::uint8_t slot, std::uint16_t first, std::string& reason);

// The image in `slot` (1 or 2) of the device memory `memory` (8192 or
// 32768 bytes). False, with `reason` naming the fields' values, for an
// empty slot or a configuration block that places nothing sensible there.
// The image is not checked any further: that is the image reader's task.
bool extract_slot(std::span<const std::uint8_t> memory, std::uint8_t slot,
                  std::vector<std::uint8_t>& image, std::string& reason);

// The touchpad's memory map, a few lines for the head of a listing: its
// size, both slots' ranges and sizes, the room between them and the
// configuration block, counted against the memory it really has.
std::string memory_map_text(const ConfigFields& fields, std::size_t memory_size);
// The room between the slots, in bytes, as the memory map counts it.
std::size_t room_between_slots(const ConfigFields& fields, std::size_t memory_size);
std::string memory_map_text(std::span<const std::uint8_t> memory);

} // namespace device
