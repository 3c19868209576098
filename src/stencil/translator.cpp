#include "translator.hpp"

#include "../control/finish.hpp"
#include "diagnostics.hpp"
#include "image.hpp"
#include "key_tables.hpp"
#include "reader.hpp"

#include <string>
#include <vector>

std::uint16_t token_value = 0;
std::uint16_t default_delay = 0;
std::uint8_t raw_mode = 0;

namespace {

constexpr std::uint64_t OUT_WORD = key_name_word("OUT");

// What the warnings need to know of the definition being read: its key
// (0 before the first key definition), the repeats it opened and did not
// close, and how often it named each modifier key, where last.
struct Modifier {
    int index;
    const char* key;
    int count;
    StencilPlace last;
};

struct Definition {
    std::uint16_t key = 0;
    std::vector<StencilPlace> open_repeats;
    Modifier modifiers[6] = {{KEY_SHIFT, "Shift", 0, {}},      {KEY_CTRL, "Ctrl", 0, {}},
                             {KEY_ALT, "Alt", 0, {}},          {KEY_SHIFR, "right Shift", 0, {}},
                             {KEY_ECTRL, "right Ctrl", 0, {}}, {KEY_EALT, "right Alt", 0, {}}};
};

Definition definition;
bool key_defined[KEY_COUNT + 1];
StencilPlace key_defined_at[KEY_COUNT + 1];

std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out.append(printable(text));
    out.push_back('\'');
    return out;
}

std::string quoted_token() {
    return quoted(token_name_part());
}

std::string in_definition() {
    if (definition.key == 0) return "before the first key definition";
    return "in the definition of key " + std::to_string(definition.key);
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

// Whether the token's number part begins with a second blank or "=" and
// digits follow: <DELAY = 300>, whose number reads as 0.
bool blank_before_number() {
    int start = token_number_start;
    if (start == 0 || start >= token_length || token_text[start] != '\0') return false;
    for (int i = start; i < token_length; ++i)
        if (token_text[i] >= '0' && token_text[i] <= '9') return true;
    return false;
}

std::string blank_hint() {
    return blank_before_number() ? " (a blank before the number makes it read as 0)" : "";
}

void check_delay_number(std::uint16_t value) {
    if (value != 0 || !blank_before_number()) return;
    stencil_warning(token_place, "this delay reads as 0: only the first blank or '=' may stand "
                                 "between DELAY and the number; write <DELAY=n>");
}

void note_modifier(int index) {
    for (Modifier& m : definition.modifiers) {
        if (m.index != index) continue;
        ++m.count;
        m.last = token_place;
    }
}

// The warnings that can be known only once a definition is over.
void end_definition() {
    for (const StencilPlace& place : definition.open_repeats) {
        stencil_warning(place, "this <RE-> has no <-PEAT> behind it " + in_definition() +
                                   ": nothing marks where the repeat ends");
    }
    for (const Modifier& m : definition.modifiers) {
        if (m.count % 2 == 0) continue;
        std::string name(1, '<');
        name += key_names[m.index].name;
        name += '>';
        if (m.count == 1) {
            stencil_warning(m.last, name + " presses " + m.key + ", and nothing " +
                                        in_definition() + " gives " + name +
                                        " again to release it: " + m.key + " may stay held");
        } else {
            stencil_warning(m.last, name + " is given " + std::to_string(m.count) + " times " +
                                        in_definition() + ", an odd number: " + m.key +
                                        " may stay held");
        }
    }
    definition = Definition{};
}

[[noreturn]] void bad_key_number() {
    std::string_view name = token_name_part();
    std::string number(token_text + token_number_start);
    if (token_value != 0) {
        line_error_at(token_place, "key number " + number + " is out of range 1..230");
    }
    if (name.empty()) {
        line_error_at(token_place,
                      "a token needs a key name or a key number 1..230 right behind '<'");
    }
    char first = name.front();
    if ((first >= '0' && first <= '9') || first == '+' || first == '-') {
        line_error_at(token_place, "key number " + std::string(name) + " is out of range 1..230");
    }
    if (blank_before_number()) {
        line_error_at(token_place, "key number 0 is out of range 1..230" + blank_hint());
    }
    line_error_at(token_place, "unknown key name " + quoted(name));
}

void begin_definition(std::uint16_t key) {
    end_definition();
    if (key_defined[key]) {
        stencil_warning(token_place, "key " + std::to_string(key) +
                                         " is defined again here: its "
                                         "definition on line " +
                                         std::to_string(key_defined_at[key].line) +
                                         " is dead, nothing reaches it any more");
        stencil_note(key_defined_at[key],
                     "the earlier definition of key " + std::to_string(key) + " is here");
    }
    key_defined[key] = true;
    key_defined_at[key] = token_place;
    definition.key = key;
    image_begin_key(key);
}

void translate_token() {
    read_token();
    if (token_name_word == OUT_WORD) {
        token_value = token_number();
        auto byte = static_cast<std::uint8_t>(token_value & 0xFF);
        if (byte == 0)
            line_error_at(token_place,
                          "<OUT> needs a raw byte 1..255; 0 cannot be sent" + blank_hint());
        if (raw_mode == 0) image_append(RAW_MARK);
        image_append(byte);
        raw_mode = 1;
        return;
    }
    close_raw_run();
    int index = lookup_key_word(token_name_word);
    if (index == KEY_REM) return; // the most frequent token of all
    switch (index) {
    case KEY_DELAY:
        token_value = token_number();
        check_delay_number(token_value);
        image_append(DELAY_MARK);
        append_value(token_value);
        return;
    case KEY_RDELAY:
        image_append(DELAY_MARK);
        append_value(default_delay);
        return;
    case KEY_REPEAT_BEGIN:
        definition.open_repeats.push_back(token_place);
        image_append(REPEAT_BEGIN);
        return;
    case KEY_REPEAT_END:
        if (definition.open_repeats.empty()) {
            stencil_warning(token_place, "this <-PEAT> has no <RE-> before it " + in_definition() +
                                             ": nothing marks where the repeat begins");
        } else {
            definition.open_repeats.pop_back();
        }
        image_append(REPEAT_END);
        return;
    case KEY_NOT_FOUND:
        token_value = token_number();
        if (token_value == 0 || token_value > KEY_COUNT) bad_key_number();
        begin_definition(token_value);
        return;
    case KEY_SHIFT:
    case KEY_SHIFR:
    case KEY_CTRL:
    case KEY_ECTRL:
    case KEY_ALT:
    case KEY_EALT:
        note_modifier(index);
        append_key_codes(index);
        return;
    default:
        append_key_codes(index);
        return;
    }
}

} // namespace

StencilPlace translation_place() {
    return cur_char == '>' ? token_place : place_of_cur_char();
}

void translate_stencil() {
    reset_stencil_warnings();
    definition = Definition{};
    for (bool& defined : key_defined) defined = false;

    // Header: a first token whose number is 0, one byte not looked at, then
    // the DELAY line.
    read_token();
    token_value = token_number();
    if (token_value != 0) {
        line_error_at(token_place,
                      "the first line must be a token whose number is 0, such as <0>; this one "
                      "has the number " +
                          std::to_string(token_value));
    }
    read_char();
    if (at_eof) line_error("the stencil ends after its first line; a <DELAY=n> line must follow");
    read_token();
    default_delay = token_number();
    if (token_name_part() != "DELAY") {
        line_error_at(token_place, "the second line must be <DELAY=n>, not " + quoted_token());
    }
    check_delay_number(default_delay);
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
    end_definition();
    warn_if_no_carriage_return();
}
