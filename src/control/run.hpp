// What the command line settled for this run.
#pragma once

#include <cstdint>
#include <string>

struct RunSettings {
    bool check_only = false; // translate only: no screen, no tones, no device
    std::string image_path;  // --image: where the translated image goes
    std::string device_path; // --device: the emulated device's RAM
    std::size_t device_size = 32768;
    std::string trace_path; // --trace
    std::string link = "emulator";
    bool verify = false; // --verify: read the slot back after a download
    // An inspection: the source (a stencil, --from-image or --from-device)
    // and what is made of it.
    bool list = false;      // --list
    bool decompile = false; // --decompile
    std::string from_image;
    std::string from_device;
    std::uint8_t from_slot = 0; // --slot; 0 when not given (slot 1)
};

extern RunSettings run_settings;

// The stencil file name as built from the first argument (NAME.tpd).
extern std::string stencil_file_name;

// Whether the command line asks for an inspection rather than a download.
inline bool inspection_requested() {
    return run_settings.list || run_settings.decompile || !run_settings.from_image.empty() ||
           !run_settings.from_device.empty();
}
