#include "inspect.hpp"

#include "../base/status.hpp"
#include "../device/config_block.hpp"
#include "../device/extract.hpp"
#include "../platform/files.hpp"
#include "../platform/stencil_input.hpp"
#include "../stencil/decompile.hpp"
#include "../stencil/image.hpp"
#include "../stencil/image_elements.hpp"
#include "../stencil/listing.hpp"
#include "finish.hpp"
#include "run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void refuse(std::uint8_t status, const std::string& reason) {
    finish_detail = reason;
    finish(status);
}

// Translated as a check translates it; a fault in the stencil ends the run
// with the check's diagnostic.
std::vector<std::uint8_t> translated_stencil(const std::string& argument) {
    std::string name = argument.ends_with(".tpd") ? argument : argument + ".tpd";
    std::string error;
    std::unique_ptr<platform::StencilFile> source = platform::StencilFile::open(name, error);
    if (!source) refuse(STATUS_IMPROPER_COMMAND, "cannot open " + name + ": " + error);
    return translate_stencil_file(*source, name, false);
}

std::vector<std::uint8_t> image_file(const std::string& path) {
    platform::FileRead read = platform::read_bounded_file(path, IMAGE_CAPACITY, true);
    if (read.status == platform::FileRead::ok) return read.bytes;
    if (read.status == platform::FileRead::too_large)
        refuse(STATUS_NOT_AN_IMAGE, path + ": " + read.error + "; an image holds " +
                                        std::to_string(STREAM_START + 1) + " to " +
                                        std::to_string(IMAGE_CAPACITY) + " bytes");
    refuse(STATUS_IMPROPER_COMMAND, "cannot open " + path + ": " + read.error);
}

std::vector<std::uint8_t> device_slot(const std::string& path, std::uint8_t slot) {
    platform::FileRead read = platform::read_bounded_file(path, LARGE_MEMORY_SIZE, true);
    if (read.status == platform::FileRead::missing || read.status == platform::FileRead::failed)
        refuse(STATUS_LINE_UNAVAILABLE, "cannot open device file " + path + ": " + read.error);
    const std::vector<std::uint8_t>& memory = read.bytes;
    if (read.status == platform::FileRead::too_large ||
        (memory.size() != SMALL_MEMORY_SIZE && memory.size() != LARGE_MEMORY_SIZE)) {
        std::string size = read.status == platform::FileRead::ok
                               ? "holds " + std::to_string(memory.size()) + " bytes"
                               : read.error;
        refuse(STATUS_LINE_UNAVAILABLE,
               "device file " + path + " " + size + "; a device file holds 8192 or 32768");
    }
    std::string error;
    std::vector<std::uint8_t> image;
    if (!extract_slot(memory, slot, image, error))
        refuse(STATUS_SLOT_EMPTY, "device file " + path + ": " + error);
    return image;
}

void write_out(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        refuse(STATUS_IMPROPER_COMMAND,
               std::string("cannot write standard output: ") + std::strerror(errno));
}

} // namespace

void inspect(const std::vector<std::string>& arguments) {
    std::vector<std::uint8_t> bytes;
    std::string source;
    if (!run_settings.from_device.empty()) {
        std::uint8_t slot = run_settings.from_slot == 2 ? 2 : 1;
        bytes = device_slot(run_settings.from_device, slot);
        source = "slot " + std::to_string(slot) + " of " + run_settings.from_device;
    } else if (!run_settings.from_image.empty()) {
        bytes = image_file(run_settings.from_image);
        source = run_settings.from_image;
    } else {
        bytes = translated_stencil(arguments.at(0));
        source = stencil_file_name;
    }

    ImageElements contents;
    ImageRefusal refusal;
    if (!read_image_elements(bytes, contents, refusal))
        refuse(STATUS_NOT_AN_IMAGE, source + " is no stencil image: offset " +
                                        std::to_string(refusal.offset) + ": " + refusal.reason);

    if (!run_settings.image_path.empty()) {
        std::string error;
        if (!platform::write_file_atomically(run_settings.image_path, bytes, error))
            refuse(STATUS_IMPROPER_COMMAND,
                   "cannot write the image to " + run_settings.image_path + ": " + error);
    }
    if (run_settings.list) write_out(image_listing(bytes, contents));
    if (run_settings.decompile) write_out(decompiled_stencil(bytes, contents));
    finish(STATUS_SUCCESS);
}
