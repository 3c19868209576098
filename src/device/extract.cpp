/*
 * Takes a stencil image back out of a touchpad's memory and describes that memory in text. For an
 * image, the configuration fields are decoded first, find_slot judges them and gives the range,
 * the bytes are copied, and restore_entries undoes the relocation of the key table. The memory map
 * works from the same fields but refuses nothing: it also describes a device that was never
 * loaded. Addresses are device addresses throughout, and byte_at alone turns them into places in
 * the memory's bytes.
 */
#include "extract.hpp"

#include "../base/numbers.hpp"
#include "../stencil/image.hpp"
#include "config_block.hpp"

#include <cstdio>

namespace device {

namespace {

// Device memory ends below 0x8000. The small memory shows itself again
// every 8192 bytes, so a device address lands at its remainder in the file.
constexpr std::uint32_t MEMORY_END = 0x8000;

// In 8192 bytes, address 0x7F63 lands at 0x1F63; in 32768 bytes it stays where it is. The memory
// must not be empty, since the remainder is taken by its size.
std::uint8_t byte_at(std::span<const std::uint8_t> memory, std::uint32_t address) {
    return memory[address % memory.size()];
}

std::uint16_t field(std::span<const std::uint8_t> memory, std::uint16_t address) {
    return static_cast<std::uint16_t>(byte_at(memory, address) << 8 |
                                      byte_at(memory, address + 1u));
}

std::string hex4(std::uint16_t value) {
    return "0x" + base::hex(value, 4);
}

// Gives back false, so that a caller can set the reason and leave in one statement.
bool refuse(std::string& reason, std::string text) {
    reason = std::move(text);
    return false;
}

std::string field_words(const ConfigFields& f) {
    return "memory_start " + hex4(f.memory_start) + ", slot1_end " + hex4(f.slot1_end) +
           ", slot2_start " + hex4(f.slot2_start) + ", memory_top " + hex4(f.memory_top);
}

std::string slot_name(std::uint8_t slot) {
    return slot == 2 ? "slot 2" : "slot 1";
}

} // namespace

ConfigFields config_fields(std::span<const std::uint8_t> memory) {
    ConfigFields f;
    f.memory_start = field(memory, MEMORY_START_FIELD);
    f.slot1_end = field(memory, SLOT1_END_FIELD);
    f.slot2_start = field(memory, SLOT2_START_FIELD);
    f.memory_top = field(memory, MEMORY_TOP_FIELD);
    f.version_high = byte_at(memory, VERSION_FIELD);
    f.version_low = byte_at(memory, VERSION_FIELD + 1u);
    return f;
}

// Any start other than 0x6001 counts as the large memory, so the answer means something only once
// the start is settled.
std::size_t memory_size_of(const ConfigFields& fields) {
    return fields.memory_start == SMALL_MEMORY_START ? SMALL_MEMORY_SIZE : LARGE_MEMORY_SIZE;
}

// The tests build on one another: the version comes first, then the memory start, and only then
// are the slot's own bounds looked at. The range is set only on success.
bool find_slot(const ConfigFields& f, std::size_t memory_size, std::uint8_t slot, SlotRange& range,
               std::string& reason) {
    if (!known_version(f.version_high, f.version_low))
        return refuse(reason,
                      "device_version is " +
                          hex4(static_cast<std::uint16_t>(f.version_high << 8 | f.version_low)) +
                          ", not the known 0x0400");
    std::string fields = field_words(f);
    // Every download settles memory_start first; anything else means that
    // nothing was ever loaded.
    if (f.memory_start != SMALL_MEMORY_START && f.memory_start != LARGE_MEMORY_START)
        return refuse(reason, "no stencil was ever loaded into this device (" + fields + ")");

    // Both bounds are inclusive and held in 32 bits, so the size of a slot cannot overflow: 0x6001
    // to 0x61D0 gives 464.
    std::uint32_t first = slot == 2 ? f.slot2_start : f.memory_start;
    std::uint32_t last = slot == 2 ? f.memory_top : f.slot1_end;
    std::string name = slot_name(slot);
    // Must come before the size is computed, for the unsigned subtraction would wrap on an empty
    // slot.
    if (last < first) return refuse(reason, name + " is empty (" + fields + ")");
    if (last >= MEMORY_END)
        return refuse(reason, name + " would reach past the end of the device memory at 0x7FFF (" +
                                  fields + ")");
    if (slot == 1 && f.slot1_end >= f.slot2_start)
        return refuse(reason, "slot 1 would run into slot 2 (" + fields + ")");
    // The overlap counts only where slot 1 holds something; an end below memory_start means that
    // it is empty, and slot 2 is then free of it.
    if (slot == 2 && f.slot2_start <= f.slot1_end && f.slot1_end >= f.memory_start)
        return refuse(reason, "slot 2 would run into slot 1 (" + fields + ")");
    std::uint32_t size = last - first + 1;
    // The least size is the head, the key table and one byte after them. The memory's own size is
    // a limit too: in the small memory a longer range would read the same bytes twice.
    if (size < stencil::STREAM_START + 1u || size > stencil::IMAGE_CAPACITY || size > memory_size)
        return refuse(reason, name + " holds " + base::byte_count(size) +
                                  ", which is no image size (" + fields + ")");
    range.first = static_cast<std::uint16_t>(first);
    range.size = size;
    return true;
}

// Works in place, so after a refusal the entries of earlier keys are already turned back and the
// image is of no use.
bool restore_entries(std::vector<std::uint8_t>& image, const ConfigFields& f, std::uint8_t slot,
                     std::uint16_t first, std::string& reason) {
    // The download stored each defined entry as load address + position;
    // an undefined one stays 00 00.
    for (std::uint16_t key = 1; key <= stencil::KEY_COUNT; ++key) {
        std::uint16_t stored = stencil::image_entry(image, key);
        if (stored == 0) continue;
        // The reverse of the download's sum: in a slot at 0x6001, a stored 0x6201 becomes position
        // 0x0200.
        auto position = static_cast<std::uint16_t>(stored - first);
        if (position < stencil::STREAM_START + 1u)
            return refuse(reason, "the entry of key " + std::to_string(key) + " in " +
                                      slot_name(slot) + " holds " + hex4(stored) +
                                      ", which is no address of a definition in the slot (" +
                                      field_words(f) + ")");
        image[stencil::entry_position(key)] = static_cast<std::uint8_t>(position >> 8);
        image[stencil::entry_position(key) + 1] = static_cast<std::uint8_t>(position & 0xFF);
    }
    return true;
}

bool extract_slot(std::span<const std::uint8_t> memory, std::uint8_t slot,
                  std::vector<std::uint8_t>& image, std::string& reason) {
    // Comes before any field is read, because byte_at finds the fields by the memory's size.
    if (memory.size() != SMALL_MEMORY_SIZE && memory.size() != LARGE_MEMORY_SIZE)
        return refuse(reason, "a device memory holds 8192 or 32768 bytes, not " +
                                  std::to_string(memory.size()));
    ConfigFields f = config_fields(memory);
    SlotRange range;
    if (!find_slot(f, memory.size(), slot, range, reason)) return false;
    image.resize(range.size);
    // Goes through byte_at because the slot is given in device addresses: in the small memory,
    // 0x6001 is byte 1.
    for (std::uint32_t i = 0; i < range.size; ++i) image[i] = byte_at(memory, range.first + i);
    return restore_entries(image, f, slot, range.first, reason);
}

namespace {

// Both ends are inclusive, so a last just below first is how a caller says that the range is
// empty.
std::string range_line(const char* what, std::uint32_t first, std::uint32_t last) {
    if (last < first) return std::string(what) + ": empty\n";
    return std::string(what) + ": " + hex4(static_cast<std::uint16_t>(first)) + " to " +
           hex4(static_cast<std::uint16_t>(last)) + ", " + std::to_string(last - first + 1) +
           " bytes\n";
}

} // namespace

namespace {

// Where stencils lie: from memory_start up to memory_top; before the first
// download settles memory_start, the memory's size tells where.
struct StencilSpan {
    std::uint32_t bottom, top;
    bool settled; // memory_start holds one of its two values
};
StencilSpan stencil_span(const ConfigFields& f, std::size_t memory_size) {
    bool settled = f.memory_start == SMALL_MEMORY_START || f.memory_start == LARGE_MEMORY_START;
    std::uint32_t bottom = settled                            ? f.memory_start
                           : memory_size == SMALL_MEMORY_SIZE ? SMALL_MEMORY_START
                                                              : LARGE_MEMORY_START;
    std::uint32_t top = f.memory_top;
    // memory_top is taken from the device unchecked, so it is held to 0x7FFF here to keep the map
    // within the memory.
    if (top >= MEMORY_END) top = MEMORY_END - 1;
    return {bottom, top, settled};
}

} // namespace

// An empty slot 1 leaves the room starting at the bottom, and an empty slot 2 leaves it reaching
// to the top. With slot 1 ending at 0x61D0 and slot 2 starting at 0x7D93, 0x61D1 to 0x7D92 are
// free, 7106 bytes.
std::size_t room_between_slots(const ConfigFields& f, std::size_t memory_size) {
    auto [bottom, top, settled] = stencil_span(f, memory_size);
    std::uint32_t free_first = f.slot1_end >= bottom ? f.slot1_end + 1u : bottom;
    std::uint32_t free_last = f.slot2_start <= top ? f.slot2_start - 1u : top;
    // One is added before comparing so that nothing goes below zero: a slot2_start of 0 makes
    // free_last wrap to the highest value, the addition brings it back to 0, and the room is 0.
    return free_last + 1 < free_first ? 0 : free_last + 1 - free_first;
}

std::string memory_map_text(const ConfigFields& f, std::size_t memory_size) {
    std::string text = "touchpad memory: " + std::to_string(memory_size) + " bytes (" +
                       std::to_string(memory_size / 1024) + "K)";
    auto [bottom, top, settled] = stencil_span(f, memory_size);
    text += top >= bottom ? ", stencils from " + hex4(static_cast<std::uint16_t>(bottom)) + " to " +
                                hex4(static_cast<std::uint16_t>(top)) + " (" +
                                std::to_string(top - bottom + 1) + " bytes)\n"
                          : "\n";
    // Without a settled start the slot bounds mean nothing yet, so only the raw field is shown.
    if (!settled) {
        text += "no stencil was ever loaded (memory_start " + hex4(f.memory_start) + ")\n";
    } else {
        std::uint32_t slot1_last = f.slot1_end;
        std::uint32_t slot2_first = f.slot2_start;
        text += range_line("slot 1", bottom, slot1_last);
        text += range_line("slot 2", slot2_first, top);
        std::uint32_t free_first = slot1_last >= bottom ? slot1_last + 1 : bottom;
        // With no room this is free_first - 1, which range_line prints as empty. free_first is at
        // least 1, so it does not wrap.
        std::uint32_t free_last = free_first + room_between_slots(f, memory_size) - 1;
        text += range_line("room between the slots", free_first, free_last);
    }
    text += "configuration block: " + hex4(MEMORY_START_FIELD) + " to " + hex4(VERSION_FIELD + 1) +
            ", " + field_words(f) + ", device_version " +
            hex4(static_cast<std::uint16_t>(f.version_high << 8 | f.version_low)) + "\n";
    return text;
}

std::string memory_map_text(std::span<const std::uint8_t> memory) {
    return memory_map_text(config_fields(memory), memory.size());
}

} // namespace device
