/*
 * Fetches one slot of the touchpad's memory with `peek_byte`, which costs a whole read frame and
 * two answer letters for each byte. The version decides whether the configuration block is read,
 * that block gives the slot's range, and the range drives the long read. `peek_byte` reports a
 * dead line by throwing LineFault, so read_slot has no line checks of its own; the two functions
 * outside the unnamed namespace catch it.
 */
#include "readback.hpp"

#include "config_block.hpp"
#include "extract.hpp"
#include "link.hpp"

namespace device {

namespace {

base::Ending read_slot(FrameLink& link, std::uint8_t slot, std::vector<std::uint8_t>& image,
                       std::string& memory_map, Progress& progress, std::size_t* room) {
    ConfigFields fields;
    fields.version_high = link.peek_byte(VERSION_FIELD);
    fields.version_low = link.peek_byte(VERSION_FIELD + 1);
    if (!known_version(fields.version_high, fields.version_low))
        return {base::STATUS_INCOMPATIBLE_VERSION, {}, {}};
    // The order here must be the order of the fields in the touchpad, because `address` just
    // counts on from MEMORY_START_FIELD. Each field is two bytes, high byte first: 0x12 then 0x34
    // gives 0x1234.
    std::uint16_t* in_order[] = {&fields.memory_start, &fields.slot1_end, &fields.slot2_start,
                                 &fields.memory_top};
    std::uint16_t address = MEMORY_START_FIELD;
    for (std::uint16_t* field : in_order) {
        std::uint8_t high = link.peek_byte(address++);
        std::uint8_t low = link.peek_byte(address++);
        *field = static_cast<std::uint16_t>(high << 8 | low);
    }
    std::size_t memory_size = memory_size_of(fields);
    memory_map = memory_map_text(fields, memory_size);
    if (room != nullptr) *room = room_between_slots(fields, memory_size);

    SlotRange range;
    std::string reason;
    if (!find_slot(fields, memory_size, slot, range, reason))
        return {base::STATUS_SLOT_EMPTY, "the touchpad: " + reason, {}};

    // Read into a local buffer, so that a LineFault halfway leaves the caller's `image` as it was.
    std::vector<std::uint8_t> bytes(range.size);
    progress.begin(Progress::Stage::read_back, range.size);
    for (std::uint32_t i = 0; i < range.size; ++i) {
        progress.done(i);
        bytes[i] = link.peek_byte(static_cast<std::uint16_t>(range.first + i));
    }
    progress.done(range.size);
    if (!restore_entries(bytes, fields, slot, range.first, reason))
        return {base::STATUS_SLOT_EMPTY, "the touchpad: " + reason, {}};
    image = std::move(bytes);
    return {};
}

} // namespace

base::Ending read_slot_over_line(FrameLink& link, std::uint8_t slot,
                                 std::vector<std::uint8_t>& image, std::string& memory_map,
                                 Progress& progress, bool then_write, std::size_t* room) {
    try {
        // The end frame below is inside the try too: if the line fails there, the fault's ending
        // replaces this outcome, even after `image` was set.
        base::Ending outcome = read_slot(link, slot, image, memory_map, progress, room);
        // The touchpad leaves loading mode; nothing was written. A backup
        // before a download keeps it there for the download's frames, unless
        // the read failed.
        if (!then_write ||
            (outcome.status != base::STATUS_SUCCESS && outcome.status != base::STATUS_SLOT_EMPTY))
            link.end_transfer();
        return outcome;
    } catch (const LineFault& fault) {
        return fault.ending;
    }
}

void leave_loading_mode(FrameLink& link) {
    try {
        link.end_transfer();
    } catch (const LineFault&) {
    }
}

} // namespace device
