// One line of a sysfs attribute, as both hardware backends read their
// device's identity and driver binding.
#pragma once

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {

// The file's first line without its line end; "" where it cannot be read.
inline std::string read_sysfs_line(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::array<char, 256> text{};
    ssize_t n;
    do n = ::read(fd, text.data(), text.size());
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return {};
    std::string line(text.data(), static_cast<std::size_t>(n));
    return line.substr(0, line.find('\n'));
}

} // namespace platform
