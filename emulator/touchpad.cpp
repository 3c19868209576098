/*
 * Runs the device as a stack of small state machines. receive() strips the keyboard command,
 * setting() joins two parameters into a data byte, and data_byte() passes it either to the write
 * in progress or to the six-byte frame buffer, which frame() acts on once full. Answers wait in a
 * queue until take_letter() fetches them. Settings count only after enter_loading_mode() and until
 * an end frame, and protocol errors are recorded without stopping the device.
 */
#include "touchpad.hpp"

#include <algorithm>
#include <cstdio>

namespace touchpad {

namespace {

constexpr std::uint8_t SET_TYPEMATIC = 0xF3;
constexpr std::uint8_t READ_TAG = 0x0E;
constexpr std::uint8_t WRITE_TAG = 0xFD;

std::string hex2(unsigned value) {
    // The mask keeps the result at two digits whatever the caller passes.
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// Four digits for device addresses; a write running past 0xFFFF shows five.
std::string hex4(std::uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

bool valid_size(std::size_t size) {
    return size == RAM_8K || size == RAM_32K;
}

} // namespace

std::optional<Touchpad> Touchpad::new_device(std::size_t ram_size) {
    if (!valid_size(ram_size)) return std::nullopt;
    Touchpad pad{std::vector<std::uint8_t>(ram_size, 0)};
    // Both models see RAM at A % size for A below RAM_END, so device addresses
    // map the same way here.
    auto put = [&pad](std::uint16_t address, std::uint16_t value) {
        // The modulo gives the 8K model its mirrors: 0x7F63 and 0x5F63 both land on index 0x1F63.
        // store() and peek() map addresses the same way.
        pad.ram_[address % pad.ram_.size()] = static_cast<std::uint8_t>(value >> 8);
        pad.ram_[(address + 1u) % pad.ram_.size()] = static_cast<std::uint8_t>(value);
    };
    put(MEMORY_START, 0xFFFF);
    // Slot 1 starts empty, its end just below the model's stencil memory:
    // an 8K touchpad's begins at 0x6001, so nothing may be placed under it.
    put(SLOT1_END, ram_size == RAM_8K ? 0x6000 : 0x0000);
    put(SLOT2_START, 0x7F63);
    put(MEMORY_TOP, 0x7F62);
    put(DEVICE_VERSION, 0x0400);
    for (std::size_t i = 0; i < FIRMWARE_BYTES.size(); ++i)
        pad.ram_[(FIRMWARE_ADDRESS + i) % ram_size] = FIRMWARE_BYTES[i];
    return pad;
}

std::optional<Touchpad> Touchpad::from_ram(std::vector<std::uint8_t> ram) {
    if (!valid_size(ram.size())) return std::nullopt;
    // The image is taken as it is, with no configuration block or firmware bytes written over it;
    // the line, frame and loading state start fresh.
    return Touchpad{std::move(ram)};
}

void Touchpad::set_event_sink(std::function<void(std::string_view)> sink) {
    sink_ = std::move(sink);
}

void Touchpad::receive(std::uint8_t line_byte) {
    // The pending parameter is tested before the command, so an 0xF3 that arrives in its place is
    // judged as a parameter and not as a new command.
    if (parameter_due_) {
        parameter_due_ = false;
        setting(line_byte);
    } else if (line_byte == SET_TYPEMATIC) {
        parameter_due_ = true;
    } else {
        // Other keyboard commands (LEDs, resets) change no typematic setting,
        // so a half-joined data byte survives them.
        fault("keyboard command 0x" + hex2(line_byte) + " (expected 0xF3)");
    }
}

void Touchpad::setting(std::uint8_t parameter) {
    if (!loading_) {
        fault("setting 0x" + hex2(parameter) + " while not in loading mode");
        return;
    }
    // Counted before the range checks, so settings that are then refused are included.
    ++counters_.settings;
    if (!have_low_) {
        have_low_ = true;
        low_ = parameter;
        // Keep the pair together even when its first half is bad, so the
        // settings after it still pair up as the host meant.
        low_bad_ = parameter > 0x7F;
        if (low_bad_)
            fault("first parameter byte 0x" + hex2(parameter) + " (expected 0x00 to 0x7F)");
        return;
    }
    // Cleared before the check, so a bad second half drops just this pair and the next setting
    // starts a new one.
    have_low_ = false;
    if (parameter > 0x01) {
        fault("second parameter byte 0x" + hex2(parameter) + " (expected 0x00 or 0x01)");
        return;
    }
    // The bad first half was already reported when it came in, so the pair is dropped without a
    // second fault.
    if (low_bad_) return;
    // For example 0x7D and then 0x01 give 0x7D | 0x80 = 0xFD.
    data_byte(static_cast<std::uint8_t>(low_ | parameter << 7));
}

void Touchpad::data_byte(std::uint8_t byte) {
    ++counters_.data_bytes;
    // While a write is open its data never reaches the frame buffer, so six zero bytes of data are
    // stored and do not end loading mode. Bytes that store() refuses still use up the count, which
    // keeps the following frame aligned.
    if (write_left_ > 0) {
        --write_left_;
        // The address is wider than 16 bits on purpose of range: behind 0xFFFF comes 0x10000,
        // which store() refuses, where a wrapped one would overwrite RAM from 0x0000.
        store(write_address_++, byte);
        return;
    }
    frame_[frame_fill_++] = byte;
    if (frame_fill_ == frame_.size()) {
        frame_fill_ = 0;
        frame();
    }
}

void Touchpad::frame() {
    const auto& f = frame_;
    const auto address = static_cast<std::uint16_t>(f[0] << 8 | f[1]);
    // The last byte differs in all three kinds of frame, so a read or write at address 0x0000
    // cannot pass for the end frame.
    if (std::all_of(f.begin(), f.end(), [](std::uint8_t b) { return b == 0; })) {
        ++counters_.end_frames;
        loading_ = false;
        event("end");
    } else if (f[2] == 0 && f[3] == 0 && f[4] == 0 && f[5] == READ_TAG) {
        ++counters_.read_frames;
        counters_.last_read = address;
        const std::uint8_t value = peek(address);
        event("read " + hex4(address) + " -> " + hex2(value));
        // The flag stays set, so later reads go unanswered too, though they are still counted and
        // reported as events.
        if (inject_.mute && *inject_.mute == address) muted_ = true;
        if (muted_) return;
        // The low nibble goes first: 0xC3 is typed as 'D' (3) and then 'M' (12).
        type(static_cast<char>('A' + (value & 0x0F)));
        if (inject_.lose_letter && *inject_.lose_letter == address) return;
        type(static_cast<char>('A' + (value >> 4)));
    } else if (f[4] == 0 && f[5] == WRITE_TAG) {
        ++counters_.write_frames;
        write_start_ = address;
        write_address_ = address;
        write_count_ = static_cast<std::uint32_t>(f[2] << 8 | f[3]);
        // A count of zero opens no write, so the next data byte already begins a new frame.
        write_left_ = write_count_;
        event("write " + hex4(address) + " count " + std::to_string(write_count_));
    } else {
        std::string text = "unknown frame";
        for (std::uint8_t b : f) text.append(" ").append(hex2(b));
        fault(std::move(text));
    }
}

void Touchpad::store(std::uint32_t address, std::uint8_t byte) {
    if (address >= RAM_END) {
        fault("write to " + hex4(address) + " is not RAM (byte 0x" + hex2(byte) + " not stored)");
        return;
    }
    // The comparison uses the full device address, not the RAM index: on an 8K device a fault set
    // for 0x7FF1 does not strike a write to its mirror 0x5FF1.
    if (inject_.corrupt && *inject_.corrupt == address) byte = static_cast<std::uint8_t>(~byte);
    ram_[address % ram_.size()] = byte;
    ++counters_.bytes_stored;
}

std::uint8_t Touchpad::peek(std::uint16_t address) const {
    return address < RAM_END ? ram_[address % ram_.size()] : 0xFF;
}

void Touchpad::enter_loading_mode() {
    // Shift + Load starts a download afresh; whatever a broken one left
    // behind is reported, not joined to the new one.
    drop_partial("loading restarted");
    loading_ = true;
    event("loading");
}

void Touchpad::press_shift_load() {
    enter_loading_mode();
    type('Y');
}

void Touchpad::line_closed() {
    // The missing parameter is handled here because drop_partial() leaves that flag alone; a
    // loading restart therefore keeps a parameter that is still due.
    if (parameter_due_) fault("line closed after keyboard command 0xF3 without its parameter");
    parameter_due_ = false;
    drop_partial("line closed");
}

void Touchpad::drop_partial(std::string_view why) {
    const std::string prefix{why};
    if (have_low_) fault(prefix + " with half a data byte (first parameter 0x" + hex2(low_) + ")");
    if (frame_fill_ > 0)
        fault(prefix + " with a frame half received (" + std::to_string(frame_fill_) +
              " of 6 bytes)");
    // With a count of 256 and 56 bytes left, the message says 200 bytes received.
    if (write_left_ > 0)
        fault(prefix + " during write " + hex4(write_start_) + " count " +
              std::to_string(write_count_) + " (" + std::to_string(write_count_ - write_left_) +
              " bytes received)");
    // Reset only after the messages above, which read these values.
    have_low_ = low_bad_ = false;
    frame_fill_ = 0;
    write_left_ = 0;
}

std::uint8_t Touchpad::take_letter() {
    // Typed letters are never 0, so the caller can tell an empty queue from an answer.
    if (letters_.empty()) return 0;
    const std::uint8_t letter = letters_.front();
    letters_.pop_front();
    return letter;
}

void Touchpad::type(char letter) {
    letters_.push_back(static_cast<std::uint8_t>(letter));
    event(std::string("type ") + letter);
}

// The sink runs inside the call and gets a view of a string that may be gone afterwards, so it
// must copy whatever it keeps.
void Touchpad::event(const std::string& text) const {
    if (sink_) sink_(text);
}

void Touchpad::fault(std::string text) {
    faults_.push_back(std::move(text));
    // The text was moved into the list, so the event has to read it back from there.
    event("fault: " + faults_.back());
}

} // namespace touchpad
