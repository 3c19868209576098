// The stencil file, read as raw bytes front to back through one buffer:
// no translation of line ends or of the byte 0x1A. The end of the file and
// a failed read both show as the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::size_t INPUT_BUFFER_SIZE = 64 * 1024;
// How much of what was read before a refill may stay in front of the new
// bytes, so that a diagnostic can still show the line it is about.
inline constexpr std::size_t INPUT_KEEP_LIMIT = 4 * 1024;

struct InputStream {
    int fd = -1;
    bool ended = false;
    bool seekable = false;    // a regular file: bytes already read can be read again
    std::uint64_t offset = 0; // the file offset of buffer[0]
    std::size_t read_size = INPUT_BUFFER_SIZE; // at most this much per read (smaller in tests)
    const std::uint8_t* next = nullptr;
    const std::uint8_t* limit = nullptr;
    std::uint8_t buffer[INPUT_KEEP_LIMIT + INPUT_BUFFER_SIZE];
};

extern InputStream stencil_stream;

// Opens `path` for reading. Refuses what cannot be read as a file (missing,
// no permission, a directory); `error` then says why.
bool stencil_open(const std::string& path, std::string& error);
bool stencil_is_open();
void stencil_close();

// Reads the next bytes into the buffer once all before them are used up;
// false at the end of the input. The bytes from file offset `keep_from` on
// stay in the buffer, in front of the new ones, where they are few enough.
bool stencil_refill(std::uint64_t keep_from);

// Up to `count` bytes of the stencil from file offset `from` on, without
// disturbing the reading: from the buffer, or read again from a regular
// file. Fewer where neither holds them any more (a pipe) or the file ends.
std::string stencil_bytes_at(std::uint64_t from, std::size_t count);

} // namespace platform
