// The stencil file, read as raw bytes front to back through one buffer:
// no translation of line ends or of the byte 0x1A. The end of the file and
// a failed read both show as the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr int END_OF_INPUT = -1;
inline constexpr std::size_t INPUT_BUFFER_SIZE = 64 * 1024;

struct InputStream {
    int fd = -1;
    bool ended = false;
    const std::uint8_t* next = nullptr;
    const std::uint8_t* limit = nullptr;
    std::uint8_t buffer[INPUT_BUFFER_SIZE];
};

extern InputStream stencil_stream;

// Opens `path` for reading. Refuses what cannot be read as a file (missing,
// no permission, a directory); `error` then says why.
bool stencil_open(const std::string& path, std::string& error);
bool stencil_is_open();
void stencil_close();

// Fills the buffer again; the byte that follows, or END_OF_INPUT.
int stencil_refill();

// The next byte (0 to 255), or END_OF_INPUT.
inline int stencil_read_byte() {
    if (stencil_stream.next != stencil_stream.limit) return *stencil_stream.next++;
    return stencil_refill();
}

} // namespace platform
