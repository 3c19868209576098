// Numbers in text, read and written as the tool does everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// A decimal number as the tool reads one: white space, a sign, digits; what
// stands behind the digits is left to the caller. The magnitude wraps as an
// unsigned number does, so its low bits are right however long the digits run.
struct Decimal {
    bool negative = false;
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    std::string_view rest; // behind the digits
    // The value's low bits, a negative value as its two's complement.
    std::uint64_t wrapped() const { return negative ? 0u - magnitude : magnitude; }
};
Decimal read_decimal(std::string_view text);

// The low `digits` hexadecimal digits of `value`, in capitals: hex(0x1D2, 4)
// is "01D2".
std::string hex(std::uint64_t value, int digits);

// A size in words: "1 byte", "0 bytes", "577 bytes".
std::string byte_count(std::uint64_t bytes);

} // namespace base
