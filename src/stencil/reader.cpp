#include "reader.hpp"

#include "../control/finish.hpp"
#include "../platform/console.hpp"
#include "../platform/stencil_input.hpp"

#include <string>

std::uint8_t cur_char = 0;
std::uint64_t line_number = 1;
std::uint8_t at_eof = 0;
char token_text[TOKEN_LIMIT + 1] = {};
int token_number_start = 0;
bool line_counter_shown = false;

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

} // namespace

std::uint8_t read_char() {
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
    while (!(cur_char == '>' && count >= 1) && count < TOKEN_LIMIT) {
        if (at_eof) input_ended_in_token();
        if (cur_char == ' ' || cur_char == '=') {
            token_text[count] = '\0';
            if (!separator_met) {
                separator_position = count;
                separator_met = true;
            }
        } else {
            char c = static_cast<char>(cur_char);
            token_text[count] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        ++count;
        read_char();
    }
    token_text[count] = '\0';

    int start = separator_position + 1;
    if (start == count && cur_char == '>') start = 0;
    if (start == 1) start = 0;
    token_number_start = start;

    // Characters behind the eleventh are dropped unexamined.
    while (cur_char != '>') {
        if (at_eof) input_ended_in_token();
        read_char();
    }
    return decimal_value(token_text + start);
}

std::string_view token_name_part() {
    return std::string_view(token_text);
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
