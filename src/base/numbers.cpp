/*
 * Reads decimals out of text and writes numbers as text, with no state between calls.
 */
#include "numbers.hpp"

namespace base {

Decimal read_decimal(std::string_view text) {
    Decimal n;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= 0x09 && text[i] <= 0x0D))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        n.magnitude = n.magnitude * 10 + static_cast<std::uint64_t>(text[i++] - '0');
        ++n.digits;
    }
    // Without digits this is no failure: "-x" gives negative, digits 0 and rest "x".
    n.rest = text.substr(i);
    return n;
}

std::string hex(std::uint64_t value, int digits) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    // Filled from the right, so higher digits drop out: hex(0x12345, 4) gives "2345".
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = DIGITS[value & 0xF];
    return text;
}

std::string byte_count(std::uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

} // namespace base
