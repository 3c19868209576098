// Coverage-guided fuzzing of the readers of the tool's own files: whatever
// the bytes of a device file or an image file, the bounded reader gives the
// whole file or a clean refusal, and the emulated device takes a device file
// exactly when it is of a device's size, leaving the file as it was when the
// run does not reach the device.

#include "platform/files.hpp"
#include "platform/keyboard_line/line_emulator.hpp"
#include "stencil/image.hpp"
#include "touchpad.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "files: %s\n", what);
        std::abort();
    }
}

void check_bounded_read(const std::string& path, const std::vector<std::uint8_t>& bytes,
                        std::uint64_t limit) {
    platform::FileRead read = platform::read_bounded_file(path, limit);
    if (bytes.size() <= limit) {
        require(read.status == platform::FileRead::ok, "a file within the limit is read");
        require(read.bytes == bytes, "the whole file, as it is");
    } else {
        require(read.status == platform::FileRead::too_large, "a file over the limit is refused");
        require(read.size == bytes.size(), "its size is told");
        require(read.bytes.empty(), "nothing of it is kept");
    }
}

std::string folder;

void remove_folder() {
    ::unlink((folder + "/dev.bin").c_str());
    ::rmdir(folder.c_str());
}

bool is_device_size(std::size_t size) {
    return size == touchpad::RAM_8K || size == touchpad::RAM_32K;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = -1;
    if (fd < 0) {
        fd = ::memfd_create("file", 0);
        char pattern[] = "/tmp/tkldr-files-fuzz-XXXXXX";
        require(::mkdtemp(pattern) != nullptr, "a folder of its own");
        folder = pattern;
        std::atexit(remove_folder);
    }
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const std::string memory_file = "/proc/self/fd/" + std::to_string(fd);
    check_bounded_read(memory_file, bytes, IMAGE_CAPACITY);
    check_bounded_read(memory_file, bytes, touchpad::RAM_32K);
    check_bounded_read(memory_file, bytes, 0);

    // The device file as the emulated line opens it: locked, read, its
    // temporary file made; closed without reaching the device, it is left
    // exactly as it was and no temporary file stays.
    const std::string device = folder + "/dev.bin";
    int out = ::open(device.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(out >= 0 && ::write(out, data, size) == static_cast<ssize_t>(size) && ::close(out) == 0,
            "device file written");
    std::string error;
    std::unique_ptr<platform::EmulatorLine> line =
        platform::EmulatorLine::open(device, touchpad::RAM_32K, error);
    require((line != nullptr) == is_device_size(size), "taken exactly at a device's size");
    if (line) {
        require(line->device().ram() == bytes, "the device holds the file");
        line->close();
        require(line->failure().empty(), "nothing to save");
    } else {
        require(!error.empty(), "a refusal says why");
    }
    line.reset();
    require(platform::read_bounded_file(device, touchpad::RAM_32K + 1).bytes == bytes ||
                size > touchpad::RAM_32K,
            "the device file is left as it was");
    require(::access((device + platform::TEMPORARY_SUFFIX).c_str(), F_OK) != 0,
            "no temporary file stays");
    return 0;
}
