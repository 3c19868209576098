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
// The token's text, NUL-terminated; room behind it for whole-vector stores.
extern char token_text[16];

// How many characters the last token collected (0 to 11), and where its
// number part begins in token_text.
extern int token_length;
extern int token_number_start;
extern int token_name_length;
// The name part as a little-endian word, zero above its length; 0 for a
// name part longer than eight characters, which no key name is.
extern std::uint64_t token_name_word;

// A place in the stencil: the line (1 plus the carriage returns before it),
// the column (bytes from 1, counted from behind the last carriage return or
// line feed) and the file offset of the byte.
struct StencilPlace {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t offset = 0;
};

// Where the last token opened: its "<" (for the first header token, its
// first byte).
extern StencilPlace token_place;

// Whether each new line number is written to the line counter field.
extern bool line_counter_shown;

// Whether the reader scans the buffer many bytes at a time where that gives
// exactly what reading byte by byte gives (always, but in tests that
// compare the two).
extern bool reader_bulk_scans;
// Whether the bulk scans use 32-byte vectors: where the processor has them
// (but in tests that check the 16-byte ones too).
extern bool reader_wide_scans;

// The bytes that read_char returns as they are: all but NUL, line feed,
// carriage return and the two end-of-file bytes.
extern const std::array<bool, 256> plain_byte;

// Back to the state before the first read (a new stencil).
void reader_reset();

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

// Reads one token; its text, name part and place are left for the caller.
void read_token();

// The token's number: the decimal value of its number part.
std::uint16_t token_number();

// The name part of the last token: token_text up to its first NUL.
std::string_view token_name_part();

// The place of cur_char; at the physical end of the input, the place
// behind the last byte.
StencilPlace place_of_cur_char();

// Whether the stencil so far has had line feeds but no carriage return,
// and where the first line feed stood.
bool line_feeds_without_return(StencilPlace& first_line_feed);

// The decimal value of a text: white space, an optional sign, digits; the
// low 16 bits of the result.
std::uint16_t decimal_value(const char* text);
