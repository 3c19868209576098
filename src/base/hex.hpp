// Touchpad addresses and bytes as the tool writes them: upper-case hex,
// four digits and two.
#pragma once

#include <cstdio>
#include <string>

namespace base {

inline std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

inline std::string hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

} // namespace base
