// The download: checks the touchpad, places the image in a slot and writes
// it. Every way out ends the run.
#pragma once

#include <cstdint>

[[noreturn]] void download(std::uint8_t slot);
