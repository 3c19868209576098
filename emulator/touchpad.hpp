// The touchpad at the far end of the keyboard line. It takes the raw bytes a
// host puts on the line (keyboard commands and their parameter bytes), joins
// pairs of typematic settings into data bytes, runs the loader's frames
// against its memory and types its answers as letters.
//
// Line encoding of one data byte b: 0xF3, (b & 0x7F), 0xF3, (b >> 7).
// Frames, six data bytes each, addresses and counts high byte first:
//   read   hi lo 00 00 00 0E   -> types 'A' + low nibble, then 'A' + high nibble
//   write  hi lo CH CL 00 FD   -> the next count data bytes go to hi:lo onwards
//   end    00 00 00 00 00 00   -> leaves loading mode
// Frames are taken only in loading mode (Shift + Load on the device).
//
// Anything out of protocol is kept as a fault text; the device carries on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace touchpad {

inline constexpr std::size_t RAM_8K = 8192, RAM_32K = 32768;

// Addresses at or above this are not RAM: reads give 0xFF, writes are faults.
inline constexpr std::uint32_t RAM_END = 0x8000;

// The configuration block of a new device (device addresses, values high byte
// first).
inline constexpr std::uint16_t MEMORY_START = 0x7F63;   // FF FF: not yet set
inline constexpr std::uint16_t SLOT1_END = 0x7F65;      // 00 00
inline constexpr std::uint16_t SLOT2_START = 0x7F67;    // 7F 63
inline constexpr std::uint16_t MEMORY_TOP = 0x7F69;     // 7F 62
inline constexpr std::uint16_t DEVICE_VERSION = 0x7F6B; // 04 00

// Firmware bytes a new device holds at 0x7FF1..0x7FF5. In the 8K model they
// also show at 0x5FF1..0x5FF5 (the mirror), which is how the tool tells the
// models apart.
inline constexpr std::uint16_t FIRMWARE_ADDRESS = 0x7FF1;
inline constexpr std::array<std::uint8_t, 5> FIRMWARE_BYTES{0xA5, 0x5A, 0x3C, 0xC3, 0x96};

// Faults a test (or a user who wants to see the tool fail) puts into the
// device; each names the device address where it strikes.
struct Faults {
    // The byte a write stores at this address goes in with its bits inverted.
    std::optional<std::uint16_t> corrupt;
    // The read of this address types its first letter only.
    std::optional<std::uint16_t> lose_letter;
    // From the read of this address on, the device types nothing more.
    std::optional<std::uint16_t> mute;
};

// What the device has done so far, for tests and harnesses.
struct Counters {
    std::size_t settings = 0;   // typematic settings taken in loading mode
    std::size_t data_bytes = 0; // data bytes joined from pairs of settings
    std::size_t read_frames = 0;
    std::size_t write_frames = 0;
    std::size_t end_frames = 0;
    std::size_t bytes_stored = 0; // write data bytes that went into RAM
    std::uint16_t last_read = 0;  // the address of the latest read frame
};

class Touchpad {
public:
    // A new device: zeroed RAM with the configuration block and firmware bytes.
    // Empty unless ram_size is RAM_8K or RAM_32K.
    static std::optional<Touchpad> new_device(std::size_t ram_size = RAM_32K);
    // A device holding a saved RAM image; its size picks the model.
    // Empty unless the image is exactly RAM_8K or RAM_32K bytes.
    static std::optional<Touchpad> from_ram(std::vector<std::uint8_t> ram);

    // One plain-text event per call, without time stamp or newline:
    //   "loading", "read 7F6B -> 04", "write 7F63 count 2", "end", "type E",
    //   "fault: <text>".
    void set_event_sink(std::function<void(std::string_view)> sink);
    void set_faults(const Faults& faults) { inject_ = faults; }

    // One byte the host put on the line.
    void receive(std::uint8_t line_byte);
    // The host has closed the line: anything half received is a fault and is
    // dropped. Loading mode stays as it is.
    void line_closed();

    // Loading mode only (the operator's Shift + Load, typed elsewhere).
    void enter_loading_mode();
    // Shift + Load on the device: loading mode, and the device types 'Y'.
    void press_shift_load();
    bool loading() const { return loading_; }

    // Letters the device has typed and nobody has taken yet, oldest first.
    bool has_letter() const { return !letters_.empty(); }
    // The oldest untaken letter ('A'..'P' or 'Y'); 0 when there is none.
    std::uint8_t take_letter();

    // What a read frame at this address would answer.
    std::uint8_t peek(std::uint16_t address) const;
    // Raw RAM, RAM_8K or RAM_32K bytes (the image the tool saves).
    const std::vector<std::uint8_t>& ram() const { return ram_; }
    const std::vector<std::string>& faults() const { return faults_; }
    const Counters& counters() const { return counters_; }

private:
    explicit Touchpad(std::vector<std::uint8_t> ram) : ram_(std::move(ram)) {}

    void setting(std::uint8_t parameter);
    void data_byte(std::uint8_t byte);
    void frame();
    void store(std::uint32_t address, std::uint8_t byte);
    void type(char letter);
    void drop_partial(std::string_view why);
    void event(const std::string& text) const;
    void fault(std::string text);

    std::vector<std::uint8_t> ram_;
    bool loading_ = false;

    // Line level: a 0xF3 was seen and its parameter byte is due.
    bool parameter_due_ = false;
    // Setting pairs: the first of a pair was seen (low_ holds it); low_bad_ if
    // it was out of range, so the pair is dropped as a whole.
    bool have_low_ = false;
    bool low_bad_ = false;
    std::uint8_t low_ = 0;

    // Frame level.
    std::array<std::uint8_t, 6> frame_{};
    std::size_t frame_fill_ = 0;
    std::uint16_t write_start_ = 0;   // address of the write in progress
    std::uint32_t write_address_ = 0; // next address its data byte goes to
    std::uint32_t write_count_ = 0;   // count of the write in progress
    std::uint32_t write_left_ = 0;    // data bytes that write still expects

    std::deque<std::uint8_t> letters_;
    Faults inject_;
    bool muted_ = false;
    std::vector<std::string> faults_;
    Counters counters_;
    std::function<void(std::string_view)> sink_;
};

} // namespace touchpad
