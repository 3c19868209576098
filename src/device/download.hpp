// The download: checks the touchpad, places the image in a slot, writes it
// and, when asked, reads it back. It tells its progress to the observer and
// hands its ending back; it ends nothing.
#pragma once

#include "../base/ending.hpp"
#include "link.hpp"
#include "progress.hpp"

#include <cstdint>
#include <span>

namespace device {

struct DownloadRequest {
    std::span<const std::uint8_t> image; // a whole image, 464 to 32768 bytes
    std::uint8_t slot = 1;
    // Read back the slot and its boundary field after the image's write
    // frame, before the end frame.
    bool verify = false;
};

// Status 0, 3 (INCOMPATIBLE VERSION), 5 (INSUFFICIENT MEMORY, the reason
// saying how many bytes the image needs and the slot has), 12 (VERIFY
// FAILED, the reason naming the first differing address), or 7 and 9 where
// the line could not carry the run.
base::Ending download(FrameLink& link, const DownloadRequest& request, Progress& progress);

} // namespace device
