// What the download and the read-back tell as they go. The modes provide
// the observer and draw its rows; the protocol draws nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace device {

class Progress {
public:
    enum class Stage : std::uint8_t {
        addresses, // the image's head and its key table, relocated to the slot
        bytes,     // the rest of the image
        verify,    // the slot and its boundary field, read back after the write
        read_back, // a slot read for a backup or a listing
    };

    Progress() = default;
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    virtual ~Progress() = default;

    // A stage of `total` bytes begins.
    virtual void begin(Stage, std::size_t /*total*/) {}
    // The stage's first `done` bytes are through.
    virtual void done(std::size_t /*done*/) {}
    // The verify's verdict, which takes the place of its count.
    virtual void verdict(const std::string& /*text*/) {}
};

} // namespace device
