// The download: checks the touchpad, places the image in a slot and writes
// it. Every way out ends the run.
#pragma once

#include <cstdint>
#include <span>

[[noreturn]] void download(std::span<const std::uint8_t> image, std::uint8_t slot);
