// A whole file of bounded size, read for an inspection: an image or a
// device file named on the command line. Whatever the path names, the read
// neither blocks on opening nor takes more than the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class BoundedRead {
    ok,
    too_large,  // more than the bound; `error` says how much
    unreadable, // missing, no permission, a directory, ...; `error` says why
};

// Reads a regular file, a pipe or a character device, at most `limit`
// bytes. A regular file's size is checked before anything is read.
BoundedRead read_bounded_file(const std::string& path, std::size_t limit,
                              std::vector<std::uint8_t>& bytes, std::string& error);

} // namespace platform
