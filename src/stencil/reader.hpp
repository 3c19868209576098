// The stencil source reader: significant bytes, line counting with the
// line counter on the screen, the end of the input, and bracketed tokens.
#pragma once

#include "../platform/stencil_input.hpp"

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr int TOKEN_LIMIT = 11;

extern std::uint8_t cur_char;
extern std::uint64_t line_number; // counts without wrapping, however long the stencil
extern std::uint8_t at_eof;
extern char token_text[TOKEN_LIMIT + 1];

// Where the number part of the last token begins in token_text.
extern int token_number_start;
extern int token_name_length;

// Whether each new line number is written to the line counter field.
extern bool line_counter_shown;

// Whether the reader scans the buffer many bytes at a time where that gives
// exactly what reading byte by byte gives (always, but in tests that
// compare the two).
extern bool reader_bulk_scans;

// The bytes that read_char returns as they are: all but NUL, line feed,
// carriage return and the two end-of-file bytes.
extern const std::array<bool, 256> plain_byte;

std::uint8_t read_char_slowly();

// The next significant byte, also left in cur_char.
inline std::uint8_t read_char() {
    platform::InputStream& stream = platform::stencil_stream;
    if (stream.next != stream.limit && plain_byte[*stream.next]) {
        cur_char = *stream.next++;
        return cur_char;
    }
    return read_char_slowly();
}
std::uint16_t read_token();

// The name part of the last token: token_text up to its first NUL.
std::string_view token_name_part();

// The decimal value of a text: white space, an optional sign, digits; the
// low 16 bits of the result.
std::uint16_t decimal_value(const char* text);
