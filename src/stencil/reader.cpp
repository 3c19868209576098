#include "reader.hpp"

#include "../control/finish.hpp"
#include "../control/letter_case.hpp"
#include "../platform/console.hpp"
#include "../platform/stencil_input.hpp"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::uint8_t cur_char = 0;
std::uint64_t line_number = 1;
std::uint8_t at_eof = 0;
char token_text[TOKEN_LIMIT + 1] = {};
int token_number_start = 0;
int token_name_length = 0;
bool line_counter_shown = false;
bool reader_bulk_scans = true;

namespace {

// The line counter field: column 26 of row 7, behind "TRANSLATION LINE NUMBER: ".
constexpr int COUNTER_COLUMN = 26;
constexpr int COUNTER_ROW = 7;

std::uint64_t token_opened_on = 1;

void show_line_number() {
    if (!line_counter_shown) return;
    platform::console_place(COUNTER_COLUMN, COUNTER_ROW);
    platform::console_write_number(line_number);
}

[[noreturn]] void input_ended_in_token() {
    line_error("end of file inside a token opened on line " + std::to_string(token_opened_on));
}

// The first byte from `p` on that means something while a token's tail is
// skipped: its closing ">", a carriage return to count, or an end-of-file
// byte. Everything else (NUL and line feed included) would be read and
// dropped one by one; this drops it in bulk.
const std::uint8_t* find_skip_stop(const std::uint8_t* p, const std::uint8_t* limit) {
#if defined(__SSE2__)
    const __m128i close = _mm_set1_epi8('>');
    const __m128i carriage_return = _mm_set1_epi8(0x0D);
    const __m128i end_mark = _mm_set1_epi8(0x1A);
    const __m128i all_ones = _mm_set1_epi8(static_cast<char>(0xFF));
    while (limit - p >= 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, close), _mm_cmpeq_epi8(chunk, carriage_return)),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, end_mark), _mm_cmpeq_epi8(chunk, all_ones)));
        int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p != limit && *p != '>' && *p != 0x0D && *p != 0x1A && *p != 0xFF) ++p;
    return p;
}

// Reads on until cur_char is the ">" that closes the token.
void skip_to_closing_bracket() {
    platform::InputStream& stream = platform::stencil_stream;
    while (cur_char != '>') {
        if (at_eof) input_ended_in_token();
        if (reader_bulk_scans) stream.next = find_skip_stop(stream.next, stream.limit);
        read_char();
    }
}

// Collects a token's characters sixteen bytes at a time where that gives
// what reading them one by one would: cur_char and the bytes behind it are
// in the buffer, and none of those to be read is one that read_char drops
// or that ends the input. False, with nothing read, where it cannot.
bool collect_in_bulk(int& count, bool& separator_met, int& separator_position) {
#if defined(__SSE2__)
    platform::InputStream& stream = platform::stencil_stream;
    const std::uint8_t* window = stream.next - 1; // cur_char's own byte
    if (!reader_bulk_scans || stream.limit - window < 16) return false;
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
    auto equal = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    auto mask_of = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };

    // The collection ends at the first ">" behind the first character, or
    // after eleven characters.
    unsigned closing = mask_of(equal('>')) & 0x0FFEu;
    int collected = closing != 0 ? __builtin_ctz(closing) : TOKEN_LIMIT;
    unsigned dropped = mask_of(_mm_or_si128(_mm_or_si128(_mm_or_si128(equal('\0'), equal('\n')),
                                                         _mm_or_si128(equal('\r'), equal(0x1A))),
                                            equal(static_cast<char>(0xFF))));
    if ((dropped & ((2u << collected) - 1)) != 0) return false;

    __m128i separators = _mm_or_si128(equal(' '), equal('='));
    __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                  _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
    __m128i text = _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
    text = _mm_andnot_si128(separators, text);
    char collected_text[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(collected_text), text);
    std::memcpy(token_text, collected_text, static_cast<std::size_t>(collected));

    unsigned separator_mask = mask_of(separators) & ((1u << collected) - 1);
    separator_met = separator_mask != 0;
    separator_position = separator_met ? __builtin_ctz(separator_mask) : 0;
    count = collected;
    cur_char = window[collected];
    stream.next = window + collected + 1;
    return true;
#else
    (void)count;
    (void)separator_met;
    (void)separator_position;
    return false;
#endif
}

} // namespace

namespace {
constexpr std::array<bool, 256> plain_bytes() {
    std::array<bool, 256> plain{};
    for (int byte = 0; byte < 256; ++byte) plain[byte] = true;
    for (int byte : {0x00, 0x0A, 0x0D, 0x1A, 0xFF}) plain[byte] = false;
    return plain;
}
} // namespace

constinit const std::array<bool, 256> plain_byte = plain_bytes();

std::uint8_t read_char_slowly() {
    for (;;) {
        int byte = platform::stencil_read_byte();
        switch (byte) {
        case 0x00:
        case 0x0A:
            continue;
        case 0x0D:
            ++line_number;
            show_line_number();
            continue;
        case platform::END_OF_INPUT:
            cur_char = 0xFF;
            ++at_eof;
            return cur_char;
        case 0x1A:
        case 0xFF:
            cur_char = static_cast<std::uint8_t>(byte);
            ++at_eof;
            return cur_char;
        default:
            cur_char = static_cast<std::uint8_t>(byte);
            return cur_char;
        }
    }
}

std::uint16_t read_token() {
    token_opened_on = line_number;
    read_char();
    if (at_eof) input_ended_in_token();

    int count = 0;
    bool separator_met = false;
    int separator_position = 0;
    collect_in_bulk(count, separator_met, separator_position);
    while (!(cur_char == '>' && count >= 1) && count < TOKEN_LIMIT) {
        if (at_eof) input_ended_in_token();
        if (cur_char == ' ' || cur_char == '=') {
            token_text[count] = '\0';
            if (!separator_met) {
                separator_position = count;
                separator_met = true;
            }
        } else {
            token_text[count] = static_cast<char>(upper_case(cur_char));
        }
        ++count;
        read_char();
    }
    token_text[count] = '\0';

    int start = separator_position + 1;
    if (start == count && cur_char == '>') start = 0;
    if (start == 1) start = 0;
    token_number_start = start;
    // NUL bytes never reach a token, so the name part ends at the first separator.
    token_name_length = separator_met ? separator_position : count;

    // Characters behind the eleventh are dropped unexamined.
    skip_to_closing_bracket();
    return decimal_value(token_text + start);
}

std::string_view token_name_part() {
    return std::string_view(token_text, static_cast<std::size_t>(token_name_length));
}

std::uint16_t decimal_value(const char* text) {
    while (*text == ' ' || (*text >= 0x09 && *text <= 0x0D)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    std::uint32_t value = 0;
    while (*text >= '0' && *text <= '9')
        value = value * 10 + static_cast<std::uint32_t>(*text++ - '0');
    if (negative) value = 0u - value;
    return static_cast<std::uint16_t>(value & 0xFFFF);
}
