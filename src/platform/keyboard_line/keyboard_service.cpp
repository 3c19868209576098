/*
 * Passes typematic settings and keystrokes between callers and one line pointer shared by the
 * whole process, tracing both when a trace is open. With no line set, settings are dropped and
 * reads report the end of input.
 */
#include "keyboard_service.hpp"

#include "../console.hpp"
#include "../trace.hpp"

#include <cstdio>

namespace platform {
namespace {

KeyboardLine* line_in_use = nullptr;

} // namespace

void keyboard_use_line(KeyboardLine* line) {
    line_in_use = line;
}

KeyboardLine* keyboard_line() {
    return line_in_use;
}

void keyboard_set_typematic(std::uint8_t rate, std::uint8_t delay) {
    // Bits beyond either range are masked off, so bit 7 stays clear: rate 0x0B with delay 1 gives
    // 0x2B.
    auto parameter = static_cast<std::uint8_t>((rate & 0x1F) | ((delay & 0x03) << 5));
    if (trace_is_open()) {
        char text[24];
        std::snprintf(text, sizeof text, "setting %02X", parameter);
        trace_event(text);
    }
    if (line_in_use == nullptr) return;
    if (!line_in_use->instant()) console_flush();
    line_in_use->set_typematic(parameter);
}

std::optional<std::uint8_t> keyboard_read_keystroke() {
    if (line_in_use == nullptr) return std::nullopt;
    // The console is flushed before a read that can wait for a key.
    if (!line_in_use->instant()) console_flush();
    std::optional<std::uint8_t> key = line_in_use->read_key();
    if (trace_is_open()) {
        char text[24];
        if (!key)
            std::snprintf(text, sizeof text, "keystrokes ended");
        else if (*key > 0x20 && *key < 0x7F)
            std::snprintf(text, sizeof text, "key %c", *key);
        else
            std::snprintf(text, sizeof text, "key 0x%02X", *key);
        trace_event(text);
    }
    return key;
}

} // namespace platform
