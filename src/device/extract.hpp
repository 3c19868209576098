// A stencil image taken back out of an emulated touchpad's memory, as its
// device file keeps it: the slot found from the configuration block, the
// key table turned back from device addresses into image positions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The image in `slot` (1 or 2) of the device memory `memory` (8192 or
// 32768 bytes). False, with `reason` naming the fields' values, for an
// empty slot or a configuration block that places nothing sensible there.
// The image is not checked any further: that is the image reader's task.
bool extract_slot(std::span<const std::uint8_t> memory, std::uint8_t slot,
                  std::vector<std::uint8_t>& image, std::string& reason);
