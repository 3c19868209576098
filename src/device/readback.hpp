// A slot read back over the keyboard line, with read frames only: the
// touchpad's memory is never changed.
#pragma once

#include "../base/ending.hpp"
#include "link.hpp"
#include "progress.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace device {

// After the wait for the operator: the version check (status 3), the
// configuration block, the slot's range as an extraction from a device file
// finds it (status 11 with the reason), every byte of the slot read with its
// progress told to the observer, the key table turned back into image offsets, and
// the end frame. `memory_map` gets the touchpad's memory map (for the head
// of a listing) once the configuration block is read; `image` is set only
// when the whole slot was read. With `then_write`, a read that found the
// slot (status 0) or found it empty (11) sends no end frame: the touchpad
// stays in loading mode for a download's frames. `room`, where given, gets
// the room between the slots, as the memory map counts it.
base::Ending read_slot_over_line(FrameLink& link, std::uint8_t slot,
                                 std::vector<std::uint8_t>& image, std::string& memory_map,
                                 Progress& progress, bool then_write = false,
                                 std::size_t* room = nullptr);

// The end frame after a read that left the touchpad in loading mode and
// whose download does not follow; a line that fails here changes nothing.
void leave_loading_mode(FrameLink& link);

} // namespace device
