#include "translator.hpp"

#include "../control/finish.hpp"
#include "image.hpp"
#include "key_tables.hpp"
#include "reader.hpp"

#include <string>

std::uint16_t token_value = 0;
std::uint16_t default_delay = 0;
std::uint8_t raw_mode = 0;

namespace {

std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out.append(text);
    out.push_back('\'');
    return out;
}

std::string quoted_token() {
    return quoted(token_name_part());
}

void close_raw_run() {
    if (raw_mode == 1) {
        image_append(RAW_END);
        raw_mode = 0;
    }
}

void append_value(std::uint16_t value) {
    image_append(static_cast<std::uint8_t>(value >> 8));
    image_append(static_cast<std::uint8_t>(value & 0xFF));
}

[[noreturn]] void bad_key_number() {
    std::string_view name = token_name_part();
    std::string number(token_text + token_number_start);
    if (token_value != 0) {
        line_error("key number " + number + " is out of range 1..230");
    }
    if (name.empty()) {
        line_error("a token needs a key name or a key number 1..230 right behind '<'");
    }
    char first = name.front();
    if ((first >= '0' && first <= '9') || first == '+' || first == '-') {
        line_error("key number " + std::string(name) + " is out of range 1..230");
    }
    line_error("unknown key name " + quoted(name));
}

void translate_token() {
    token_value = read_token();
    std::string_view name = token_name_part();
    if (name == "OUT") {
        auto byte = static_cast<std::uint8_t>(token_value & 0xFF);
        if (byte == 0) line_error("<OUT> needs a raw byte 1..255; 0 cannot be sent");
        if (raw_mode == 0) image_append(RAW_MARK);
        image_append(byte);
        raw_mode = 1;
        return;
    }
    close_raw_run();
    int index = lookup_key_name(name);
    switch (index) {
    case KEY_DELAY:
        image_append(DELAY_MARK);
        append_value(token_value);
        return;
    case KEY_RDELAY:
        image_append(DELAY_MARK);
        append_value(default_delay);
        return;
    case KEY_REM:
        return;
    case KEY_REPEAT_BEGIN:
        image_append(REPEAT_BEGIN);
        return;
    case KEY_REPEAT_END:
        image_append(REPEAT_END);
        return;
    case KEY_NOT_FOUND:
        if (token_value == 0 || token_value > KEY_COUNT) bad_key_number();
        image_begin_key(token_value);
        return;
    default:
        append_key_codes(index);
        return;
    }
}

} // namespace

void translate_stencil() {
    // Header: a first token whose number is 0, one byte not looked at, then
    // the DELAY line.
    token_value = read_token();
    if (token_value != 0) {
        line_error("the first line must be a token whose number is 0, such as <0>; this one has "
                   "the number " +
                   std::to_string(token_value));
    }
    read_char();
    if (at_eof) line_error("the stencil ends after its first line; a <DELAY=n> line must follow");
    default_delay = read_token();
    if (token_name_part() != "DELAY") {
        line_error("the second line must be <DELAY=n>, not " + quoted_token());
    }
    image_set_delay(default_delay);
    read_char();
    if (at_eof) line_error("the stencil has no body behind its <DELAY=n> line");

    for (;;) {
        if (cur_char == '<') {
            translate_token();
        } else {
            close_raw_run();
            append_char_codes(cur_char);
        }
        read_char();
        if (at_eof) break;
    }
    close_raw_run();
    image_append(KEY_MARK);
}
