// The one case fold of the system: only "a" to "z" change; every other
// byte, those of 0x80 and above included, stays as it is.
#pragma once

#include <cstdint>

namespace base {

inline constexpr std::uint8_t upper_case(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

} // namespace base
