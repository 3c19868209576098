// The stencil file, read as raw bytes front to back through one buffer:
// no translation of line ends or of the byte 0x1A. A failed read ends the
// input as the end of the file does, and is kept: what was translated up to
// it is not the stencil.
#pragma once

#include "../stencil/translation.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

inline constexpr std::size_t INPUT_BUFFER_SIZE = 64 * 1024;
// How much of what was read before a refill may stay in front of the new
// bytes, so that a diagnostic can still show the line it is about.
inline constexpr std::size_t INPUT_KEEP_LIMIT = 4 * 1024;

class StencilFile : public stencil::Source {
public:
    // Opens `path` for reading. Empty, with `error` set, for what cannot be
    // read as a stencil: missing, no permission, a directory, or a
    // character device (/dev/zero would never end).
    static std::unique_ptr<StencilFile> open(const std::string& path, std::string& error);
    ~StencilFile() override;
    StencilFile(const StencilFile&) = delete;
    StencilFile& operator=(const StencilFile&) = delete;

    bool refill(stencil::Window& window, std::uint64_t keep_from) override;
    std::string bytes_at(std::uint64_t from, std::size_t count) const override;
    std::optional<std::uint64_t> size() const override;

    // Why a read failed, for the user; empty while none has.
    const std::string& read_error() const { return read_error_; }

    // At most this much per read (smaller in tests).
    void set_read_size(std::size_t size) { read_size_ = size; }

private:
    explicit StencilFile(int fd, bool seekable);

    int fd_;
    bool seekable_; // a regular file: bytes already read can be read again
    bool ended_ = false;
    std::uint64_t offset_ = 0; // the file offset of buffer_[0]
    std::size_t filled_ = 0;   // bytes of buffer_ in use
    std::size_t read_size_ = INPUT_BUFFER_SIZE;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::string read_error_;
};

} // namespace platform
