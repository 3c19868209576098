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
};

extern RunSettings run_settings;

// The stencil file name as built from the first argument (NAME.tpd).
extern std::string stencil_file_name;
