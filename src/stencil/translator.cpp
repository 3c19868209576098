// The translator: one forward pass over the stencil into the stencil image,
// with the warnings about what translates, but most likely not as meant.

#include "../base/edit_distance.hpp"
#include "../base/numbers.hpp"
#include "../base/utf8.hpp"
#include "image.hpp"
#include "key_tables.hpp"
#include "layout.hpp"
#include "reader.hpp"
#include "translation.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace stencil {

namespace {

// What the warnings need to know of the definition being read: its key
// (0 before the first key definition), the repeats it opened and did not
// close, and how often it named each modifier key, where last.
struct Modifier {
    int index;
    const char* key;
    int count;
    base::StencilPlace last, last_end;
};

struct Definition {
    std::uint16_t key = 0;
    std::vector<std::pair<base::StencilPlace, base::StencilPlace>> open_repeats;
    Modifier modifiers[6] = {
        {KEY_SHIFT, "Shift", 0, {}, {}},      {KEY_CTRL, "Ctrl", 0, {}, {}},
        {KEY_ALT, "Alt", 0, {}, {}},          {KEY_SHIFR, "right Shift", 0, {}, {}},
        {KEY_ECTRL, "right Ctrl", 0, {}, {}}, {KEY_EALT, "right Alt", 0, {}, {}}};
};

std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out.append(base::printable(text));
    out.push_back('\'');
    return out;
}

// "0X1B" read as a hexadecimal number, where it is one.
std::optional<std::uint64_t> hexadecimal(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'X' && text[1] != 'x'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text.substr(2)) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The key names nearest to an unknown one, where they are near enough to be
// what was meant: one edit in a name of four or more characters, two in one
// of seven or more. A short name (F13) has too many neighbours to guess.
// Names as near as each other all come, in the table's order: offering one
// of them would guess which was meant.
std::vector<const KeyName*> nearest_key_names(std::string_view name) {
    auto [nearest, best] =
        base::nearest_by_name(key_names, name, [](const KeyName& row) { return row.name; });
    std::size_t allowed = name.size() >= 7 ? 2 : name.size() >= 4 ? 1 : 0;
    std::vector<const KeyName*> names;
    if (best > allowed) return names;
    for (const KeyName& row : key_names)
        if (base::edit_distance(name, row.name) == best) names.push_back(&row);
    return names;
}

// The keypad's keys that have a name of their own and an E name for the
// key of the same meaning in the cursor and editing block.
struct KeypadAlias {
    std::string_view name;
    const char* keypad_key;
    const char* key_meant; // the key in the cursor and editing block
    const char* name_meant;
};
constexpr KeypadAlias KEYPAD_ALIASES[] = {
    {"UP", "keypad 8", "Up arrow", "EUP"},    {"DN", "keypad 2", "Down arrow", "EDN"},
    {"RG", "keypad 6", "Right arrow", "ERG"}, {"LF", "keypad 4", "Left arrow", "ELF"},
    {"INS", "keypad 0", "Insert", "EINS"},    {"DEL", "keypad full stop", "Delete", "EDEL"},
    {"HOME", "keypad 7", "Home", "EHOME"},    {"END", "keypad 1", "End", "EEND"},
    {"PGUP", "keypad 9", "Page Up", "EPGUP"}, {"PGDN", "keypad 3", "Page Down", "EPGDN"},
};

class Translator {
public:
    Translator(Source& source, Observer* observer, const Options& options, Result& result)
        : reader_(source, observer, options.warning_limit, options.all_errors), options_(options),
          result_(result), image_(result.image) {
        image_.reserve(IMAGE_CAPACITY);
        reader_.show_utf8(options.layout != nullptr);
    }

    void run();
    // Whether the translation reads on behind the error just found.
    bool reads_on_after_error();
    Reader& reader() { return reader_; }
    void end_last_definition(const base::StencilPlace& end);

private:
    void append(std::uint8_t byte) {
        if (image_.size() >= IMAGE_CAPACITY) too_large();
        image_.push_back(byte);
    }
    void append_value(std::uint16_t value) {
        append(static_cast<std::uint8_t>(value >> 8));
        append(static_cast<std::uint8_t>(value & 0xFF));
    }
    void append_key_codes(int index) {
        const KeyName& row = key_names[index];
        for (int i = 0; i < row.length; ++i) append(row.bytes[i]);
    }
    [[noreturn]] void too_large();
    void close_raw_run() {
        if (raw_mode_) {
            append(RAW_END);
            raw_mode_ = false;
        }
    }
    // Where the element being translated stands: the token's "<", or the
    // character (the end of the input, after the last one).
    base::StencilPlace translation_place() const {
        return reader_.cur_char() == '>' ? reader_.token_place() : reader_.place_of_cur_char();
    }
    [[noreturn]] void token_error(const char* rule, std::string reason,
                                  std::vector<base::Edit> fixes = {}) {
        reader_.fail(reader_.token_place(), reader_.token_end(), rule, std::move(reason),
                     std::move(fixes));
    }
    void token_warning(const char* rule, std::string reason, std::vector<base::Edit> fixes = {}) {
        reader_.warning(reader_.token_place(), reader_.token_end(), rule, std::move(reason),
                        std::move(fixes));
    }
    // The token as a whole rewritten as `replacement`.
    std::vector<base::Edit> token_rewritten(std::string replacement) const {
        return {{reader_.token_place(), reader_.token_end(), std::move(replacement)}};
    }

    void translate_header();
    void translate_token();
    void translate_character();
    void translate_layout_character();
    base::Utf8Decoder sequence_ahead();
    char32_t read_utf8(const base::StencilPlace& place);
    void record(SourceElement::Kind kind, const base::StencilPlace& begin,
                const base::StencilPlace& end, std::size_t image_from, std::uint32_t value = 0,
                int name = -1);
    std::string in_definition() const;
    std::string blank_hint() const;
    void check_delay_number(std::uint16_t value);
    void note_modifier(int index);
    void end_definition();
    [[noreturn]] void bad_key_number();
    void begin_definition(std::uint16_t key);
    void lose_definition();
    void check_wrapped(const char* what, std::uint32_t limit, const char* range);
    [[noreturn]] void raw_byte_zero();
    void check_before_first_key();
    void check_capital(std::uint8_t c);
    void check_keypad_alias(int index);

    Reader reader_;
    const Options& options_;
    Result& result_;
    std::vector<std::uint8_t>& image_;
    std::uint16_t default_delay_ = 0;
    bool raw_mode_ = false;
    Definition definition_;
    bool key_defined_[KEY_COUNT + 1] = {};
    base::StencilPlace key_defined_at_[KEY_COUNT + 1];
    // The traps each warned of once: text before the first key, a keypad
    // name taken for the arrow or editing key.
    bool warned_before_first_key_ = false;
    bool warned_keypad_alias_[KEY_NAME_COUNT] = {};
    bool warned_capital_in_definition_ = false;
};

// A number that does not fit where it goes is taken modulo its room (a
// 16-bit delay or key number, an 8-bit raw byte): say what it becomes.
void Translator::check_wrapped(const char* what, std::uint32_t limit, const char* range) {
    base::Decimal n = base::read_decimal(reader_.token_number_text());
    if (n.digits == 0) return;
    std::uint16_t value = reader_.token_number();
    std::uint32_t used = limit == 0xFF ? (value & 0xFFu) : value;
    if (!n.negative && n.magnitude == used) return;
    if (n.negative && n.magnitude == 0) return;
    std::string written = reader_.written_token();
    std::string number = n.negative ? "-" : "";
    number += std::to_string(n.magnitude);
    token_warning("number-wraps", written + ": " + number + " does not fit, and only its low " +
                                      (limit == 0xFF ? "eight" : "16") + " bits count: the " +
                                      what + " is " + std::to_string(used) +
                                      "; write the number you mean, " + range);
}

// <OUT=0>, <OUT=256>, <OUT=0x1B>: each reads as the byte 0, which ends a
// raw run and so cannot be sent; say why this one reads as 0.
void Translator::raw_byte_zero() {
    std::string written = reader_.written_token();
    std::string_view number = reader_.token_number_text();
    std::size_t start = reader_.written_number_start();
    std::string as_written = start != std::string::npos && start < written.size()
                                 ? written.substr(start, number.size())
                                 : std::string(number);
    base::Decimal n = base::read_decimal(number);
    std::string why;
    if (std::optional<std::uint64_t> hex = hexadecimal(number)) {
        why = "'" + as_written + "' is no decimal number, and only its leading 0 is read";
        if (*hex >= 1 && *hex <= 255) {
            std::string meant = "<OUT=" + std::to_string(*hex) + ">";
            token_error("raw-byte-zero",
                        written + " needs a raw byte 1..255: " + why + "; write " + meant,
                        token_rewritten(meant));
        }
    } else if (n.digits > 0 && n.magnitude != 0) {
        why =
            "only the low eight bits of " + std::to_string(n.magnitude) + " count, and they are 0";
    } else if (n.digits == 0 && !number.empty()) {
        why = "'" + as_written + "' is no decimal number, so it reads as 0";
    } else {
        why = "0 cannot be sent" + blank_hint();
    }
    token_error("raw-byte-zero", written + " needs a raw byte 1..255: " + why);
}

// Nothing but comments should stand between the header and the first key
// number: no key types what does.
void Translator::check_before_first_key() {
    if (definition_.key != 0 || warned_before_first_key_) return;
    warned_before_first_key_ = true;
    base::StencilPlace place =
        reader_.cur_char() == '>' ? reader_.token_place() : reader_.place_of_cur_char();
    base::StencilPlace end =
        reader_.cur_char() == '>' ? reader_.token_end() : Reader::behind(place);
    reader_.warning(place, end, "before-first-key",
                    "this stands before the first key number: no key types it; start a key's "
                    "definition with <n> (1..230) first");
}

// A capital in text types its letter's key, which gives the small letter:
// letter case does not reach the image. Once a definition, where Shift is
// not held by the stencil.
void Translator::check_capital(std::uint8_t c) {
    if (c < 'A' || c > 'Z' || warned_capital_in_definition_ || definition_.key == 0) return;
    for (const Modifier& m : definition_.modifiers)
        if ((m.index == KEY_SHIFT || m.index == KEY_SHIFR) && m.count % 2 == 1) return;
    warned_capital_in_definition_ = true;
    auto lower = static_cast<char>(c - 'A' + 'a');
    base::StencilPlace place = reader_.place_of_cur_char();
    reader_.warning(
        place, Reader::behind(place), "capital-without-shift",
        std::string("'") + static_cast<char>(c) + "' types the " + static_cast<char>(c) +
            " key without Shift, which gives '" + lower +
            "': letter case does not reach the image; for a capital write <SHIFT>" + lower +
            "<SHIFT>",
        {{place, Reader::behind(place), "<SHIFT>" + std::string(1, lower) + "<SHIFT>"}});
}

void Translator::check_keypad_alias(int index) {
    if (warned_keypad_alias_[index]) return;
    for (const KeypadAlias& alias : KEYPAD_ALIASES) {
        if (alias.name != key_names[index].name) continue;
        warned_keypad_alias_[index] = true;
        token_warning("keypad-key",
                      std::string(1, '<').append(alias.name) + "> is the " + alias.keypad_key +
                          " key of the numeric keypad, which types its digit (or '.') "
                          "while Num Lock is on; for the " +
                          alias.key_meant + " key write <" + alias.name_meant + ">",
                      token_rewritten("<" + std::string(alias.name_meant) + ">"));
    }
}

void Translator::too_large() {
    result_.status = base::STATUS_STENCIL_TOO_LARGE;
    base::StencilPlace place = translation_place();
    base::StencilPlace end =
        reader_.cur_char() == '>' ? reader_.token_end() : Reader::behind(place);
    reader_.fail(place, end, "image-too-large",
                 "the stencil image would grow past " + std::to_string(IMAGE_CAPACITY) + " bytes");
}

void Translator::record(SourceElement::Kind kind, const base::StencilPlace& begin,
                        const base::StencilPlace& end, std::size_t image_from, std::uint32_t value,
                        int name) {
    if (!options_.record_elements) return;
    SourceElement element;
    element.kind = kind;
    element.begin = begin;
    element.end = end;
    element.name = static_cast<std::int16_t>(name);
    element.value = value;
    element.image_offset = static_cast<std::uint32_t>(image_from);
    element.image_length = static_cast<std::uint32_t>(image_.size() - image_from);
    result_.elements.push_back(element);
}

std::string Translator::in_definition() const {
    if (definition_.key == 0) return "before the first key definition";
    return "in the definition of key " + std::to_string(definition_.key);
}

std::string Translator::blank_hint() const {
    return reader_.blank_before_number() ? " (a blank before the number makes it read as 0)" : "";
}

void Translator::check_delay_number(std::uint16_t value) {
    if (value != 0 || !reader_.blank_before_number()) return;
    // The digits as written, where the token can be read again whole.
    std::string written = reader_.written_token();
    std::vector<base::Edit> fixes;
    std::size_t digits = written.find_first_of("0123456789");
    if (digits != std::string::npos && written.front() == '<' && written.back() == '>') {
        std::size_t behind = written.find_first_not_of("0123456789", digits);
        fixes = token_rewritten("<DELAY=" + written.substr(digits, behind - digits) + ">");
    }
    token_warning("delay-blank",
                  "this delay reads as 0: only the first blank or '=' may stand "
                  "between DELAY and the number; write <DELAY=n>",
                  std::move(fixes));
}

void Translator::note_modifier(int index) {
    for (Modifier& m : definition_.modifiers) {
        if (m.index != index) continue;
        ++m.count;
        m.last = reader_.token_place();
        m.last_end = reader_.token_end();
    }
}

// The warnings that can be known only once a definition is over.
void Translator::end_definition() {
    for (const auto& [place, end] : definition_.open_repeats) {
        reader_.warning(place, end, "repeat-not-closed",
                        "this <RE-> has no <-PEAT> behind it " + in_definition() +
                            ": nothing marks where the repeat ends");
    }
    for (const Modifier& m : definition_.modifiers) {
        if (m.count % 2 == 0) continue;
        std::string name(1, '<');
        name += key_names[m.index].name;
        name += '>';
        if (m.count == 1) {
            reader_.warning(m.last, m.last_end, "modifier-held",
                            name + " presses " + m.key + ", and nothing " + in_definition() +
                                " gives " + name + " again to release it: " + m.key +
                                " may stay held");
        } else {
            reader_.warning(m.last, m.last_end, "modifier-held",
                            name + " is given " + std::to_string(m.count) + " times " +
                                in_definition() + ", an odd number: " + m.key + " may stay held");
        }
    }
    definition_ = Definition{};
    warned_capital_in_definition_ = false;
}

// A key number that is none: what follows belongs to no key, and a
// translation that reads on says nothing about it until the next key.
void Translator::lose_definition() {
    if (!options_.all_errors) return;
    end_definition();
    definition_.key = 0;
    reader_.mute_warnings(true);
}

void Translator::bad_key_number() {
    std::string_view name = reader_.token_name_part();
    std::uint16_t value = reader_.token_number();
    char first = name.empty() ? '\0' : name.front();
    bool number = value != 0 || name.empty() || (first >= '0' && first <= '9') || first == '+' ||
                  first == '-' || reader_.blank_before_number();
    if (number) lose_definition();
    if (value != 0) {
        token_error("key-number-range", "key number " + std::string(reader_.token_number_text()) +
                                            " is out of range 1..230");
    }
    if (name.empty()) {
        token_error("key-number-range",
                    "a token needs a key name or a key number 1..230 right behind '<'");
    }
    if ((first >= '0' && first <= '9') || first == '+' || first == '-') {
        token_error("key-number-range",
                    "key number " + std::string(name) + " is out of range 1..230");
    }
    if (reader_.blank_before_number()) {
        token_error("key-number-range", "key number 0 is out of range 1..230" + blank_hint());
    }
    std::string reason = "unknown key name " + quoted(name);
    std::vector<base::Edit> fixes;
    std::vector<const KeyName*> nearest = nearest_key_names(name);
    if (!nearest.empty()) {
        reason += "; did you mean ";
        for (std::size_t i = 0; i < nearest.size(); ++i) {
            if (i > 0) reason += i + 1 == nearest.size() ? " or " : ", ";
            reason += "<" + std::string(nearest[i]->name) + ">";
        }
        reason += "?";
        // Only the name is read, so the token becomes the name alone.
        if (nearest.size() == 1) fixes = token_rewritten("<" + std::string(nearest[0]->name) + ">");
    }
    token_error("unknown-key-name", reason, std::move(fixes));
}

void Translator::begin_definition(std::uint16_t key) {
    end_definition();
    reader_.mute_warnings(false);
    const base::StencilPlace& place = reader_.token_place();
    if (key_defined_[key]) {
        token_warning("key-redefined", "key " + std::to_string(key) +
                                           " is defined again here: its definition on line " +
                                           std::to_string(key_defined_at_[key].line) +
                                           " is dead, nothing reaches it any more");
        reader_.note(key_defined_at_[key], Reader::behind(key_defined_at_[key]), "key-redefined",
                     "the earlier definition of key " + std::to_string(key) + " is here");
    }
    key_defined_[key] = true;
    key_defined_at_[key] = place;
    definition_.key = key;
    if (!result_.definitions.empty()) result_.definitions.back().end = place;
    if (!result_.definitions.empty())
        result_.definitions.back().image_end = static_cast<std::uint32_t>(image_.size());
    KeyDefinition definition;
    definition.key = key;
    definition.begin = place;
    definition.image_offset = static_cast<std::uint32_t>(image_.size());
    append(KEY_MARK);
    std::uint32_t at = entry_position(key);
    image_[at] = static_cast<std::uint8_t>(image_.size() >> 8);
    image_[at + 1] = static_cast<std::uint8_t>(image_.size() & 0xFF);
    result_.definitions.push_back(definition);
}

void Translator::end_last_definition(const base::StencilPlace& end) {
    if (result_.definitions.empty()) return;
    KeyDefinition& last = result_.definitions.back();
    if (last.image_end != 0) return;
    last.end = end;
    last.image_end = static_cast<std::uint32_t>(image_.size());
}

void Translator::translate_token() {
    using Kind = SourceElement::Kind;
    std::size_t from = image_.size();
    reader_.read_token();
    std::string_view name_part = reader_.token_name_part();
    const base::StencilPlace begin = reader_.token_place();
    const base::StencilPlace end = reader_.token_end();
    if (name_part == "OUT") {
        std::uint16_t value = reader_.token_number();
        auto byte = static_cast<std::uint8_t>(value & 0xFF);
        if (byte == 0) raw_byte_zero();
        check_before_first_key();
        check_wrapped("byte sent", 0xFF, "1..255");
        if (!raw_mode_) append(RAW_MARK);
        append(byte);
        raw_mode_ = true;
        record(Kind::raw_byte, begin, end, from, byte);
        return;
    }
    close_raw_run();
    from = image_.size();
    int index = lookup_key_name(name_part);
    switch (index) {
    case KEY_REM:
        record(Kind::comment, begin, end, from);
        return;
    case KEY_NOT_FOUND:
        break;
    default:
        check_before_first_key();
        break;
    }
    switch (index) {
    case KEY_DELAY: {
        std::uint16_t value = reader_.token_number();
        check_delay_number(value);
        check_wrapped("delay", 0xFFFF, "0..65535");
        append(DELAY_MARK);
        append_value(value);
        record(Kind::delay, begin, end, from, value);
        return;
    }
    case KEY_RDELAY:
        append(DELAY_MARK);
        append_value(default_delay_);
        record(Kind::default_delay, begin, end, from, default_delay_);
        return;
    case KEY_REPEAT_BEGIN:
        definition_.open_repeats.emplace_back(begin, end);
        append(REPEAT_BEGIN);
        record(Kind::repeat_begin, begin, end, from);
        return;
    case KEY_REPEAT_END:
        if (definition_.open_repeats.empty()) {
            token_warning("repeat-not-opened", "this <-PEAT> has no <RE-> before it " +
                                                   in_definition() +
                                                   ": nothing marks where the repeat begins");
        } else {
            definition_.open_repeats.pop_back();
        }
        append(REPEAT_END);
        record(Kind::repeat_end, begin, end, from);
        return;
    case KEY_NOT_FOUND: {
        std::uint16_t key = reader_.token_number();
        if (key == 0 || key > KEY_COUNT) bad_key_number();
        check_wrapped("key", 0xFFFF, "1..230");
        begin_definition(key);
        record(Kind::key_number, begin, end, from, key);
        return;
    }
    case KEY_SHIFT:
    case KEY_SHIFR:
    case KEY_CTRL:
    case KEY_ECTRL:
    case KEY_ALT:
    case KEY_EALT:
        note_modifier(index);
        [[fallthrough]];
    default:
        check_keypad_alias(index);
        append_key_codes(index);
        record(Kind::key_name, begin, end, from, 0, index);
        return;
    }
}

// The UTF-8 sequence that the byte in cur_char begins, looked at up to the
// first byte that cannot continue it; none of it is read yet.
base::Utf8Decoder Translator::sequence_ahead() {
    base::Utf8Decoder sequence(reader_.cur_char());
    for (std::size_t n = 1; sequence.wants_more() && sequence.offer(reader_.byte_ahead(n)); ++n) {
    }
    return sequence;
}

// One character of UTF-8 from the lead byte in cur_char on. A broken one is
// read up to the first byte that cannot continue it, so that the reading
// goes on at that byte: a token or a line end behind a cut character stays
// itself.
char32_t Translator::read_utf8(const base::StencilPlace& place) {
    std::uint8_t lead = reader_.cur_char();
    base::Utf8Decoder sequence = sequence_ahead();
    reader_.skip_ahead(sequence.taken() - 1);
    if (sequence.fault() == base::Utf8Fault::none) return sequence.code();
    const char* why = sequence.fault() == base::Utf8Fault::no_lead ? "begins no character"
                      : sequence.fault() == base::Utf8Fault::cut
                          ? "is not followed by the bytes of its character"
                          : "begins an encoding of no character";
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "invalid UTF-8: byte 0x%02X %s; with a keyboard layout the stencil is read as "
                  "UTF-8 text",
                  static_cast<unsigned>(lead), why);
    std::uint64_t length = sequence.taken();
    reader_.fail(place, {place.line, place.column + length, place.offset + length}, "utf-8",
                 reason);
}

// A character under a keyboard layout: the key and level that type it.
void Translator::translate_layout_character() {
    const Layout& layout = *options_.layout;
    base::StencilPlace place = reader_.place_of_cur_char();
    std::uint8_t lead = reader_.cur_char();
    char32_t c = lead < 0x80 ? lead : read_utf8(place);
    std::uint64_t length = utf8(c).size();
    base::StencilPlace end{place.line, place.column + length, place.offset + length};
    const Typing* typing = text_character(c) ? layout.typing(c) : nullptr;
    if (typing == nullptr) {
        std::string reason = text_character(c)
                                 ? "'" + utf8(c) + "' (" + code_point(c) +
                                       ") cannot be typed on layout '" + layout.name() + "'" +
                                       (layout.missing().empty() ? "" : "; " + layout.missing())
                                 : "control character " + code_point(c) + " cannot stand in text";
        reader_.fail(place, end, "character", reason);
    }
    check_before_first_key();
    std::size_t from = image_.size();
    TypingBytes bytes = typing_bytes(*typing);
    for (int i = 0; i < bytes.length; ++i) append(bytes.bytes[i]);
    record(SourceElement::Kind::character, place, end, from, c);
}

void Translator::translate_character() {
    close_raw_run();
    // The bytes that no text may hold (control bytes, '>') are refused
    // alike with a layout and without.
    std::uint8_t first = reader_.cur_char();
    if (options_.layout != nullptr && (first >= 0x80 || text_character(first))) {
        translate_layout_character();
        return;
    }
    std::size_t from = image_.size();
    std::uint8_t c = reader_.cur_char();
    CharBytes bytes = char_code_bytes(c);
    if (bytes.length == 0) {
        char reason[96];
        if (c == '>')
            std::snprintf(reason, sizeof reason, "'>' cannot stand in text; write <>>");
        else if (c == '\t')
            std::snprintf(reason, sizeof reason, "a TAB cannot stand in text; write <TAB>");
        else if (c < 0x20 || c == 0x7F)
            std::snprintf(reason, sizeof reason, "control byte 0x%02X cannot stand in text", c);
        else
            std::snprintf(reason, sizeof reason,
                          "byte 0x%02X is no character of the US keyboard (text must be ASCII)", c);
        base::StencilPlace place = reader_.place_of_cur_char();
        base::StencilPlace end = Reader::behind(place);
        // A character of UTF-8 is named as itself, and its bytes are one error.
        if (base::Utf8Decoder sequence = sequence_ahead();
            c >= 0x80 && sequence.fault() == base::Utf8Fault::none) {
            std::string character = utf8(sequence.code());
            std::snprintf(reason, sizeof reason,
                          "'%s' (U+%04X) is no character of the US keyboard (text must be ASCII)",
                          character.c_str(), static_cast<unsigned>(sequence.code()));
            std::uint64_t length = sequence.taken();
            end = {place.line, place.column + length, place.offset + length};
            if (options_.all_errors) reader_.skip_ahead(length - 1);
        }
        std::vector<base::Edit> fixes;
        if (c == '>' || c == '\t')
            fixes.push_back({place, Reader::behind(place), c == '>' ? "<>>" : "<TAB>"});
        reader_.fail(place, end, "character", reason, std::move(fixes));
    }
    check_before_first_key();
    check_capital(c);
    for (int i = 0; i < bytes.length; ++i) append(bytes.bytes[i]);
    if (options_.record_elements) {
        base::StencilPlace place = reader_.place_of_cur_char();
        record(SourceElement::Kind::character, place, Reader::behind(place), from, c);
    }
}

void Translator::translate_header() {
    // A first token whose number is 0, one byte not looked at, then the
    // DELAY line.
    reader_.read_token();
    std::uint16_t first = reader_.token_number();
    if (first != 0) {
        token_error("header-zero",
                    "the first line must be a token whose number is 0, such as <0>; this one "
                    "has the number " +
                        std::to_string(first));
    }
    base::StencilPlace header_begin = reader_.token_place();
    reader_.read_char();
    if (reader_.at_eof()) {
        base::StencilPlace place = reader_.place_of_cur_char();
        reader_.fail(place, place, "missing-delay-line",
                     "the stencil ends after its first line; a <DELAY=n> line must follow");
    }
    reader_.read_token();
    default_delay_ = reader_.token_number();
    std::string_view delay_name = reader_.token_name_part();
    if (delay_name.starts_with("<") && delay_name.substr(1) == "DELAY") {
        // The byte in front of the '<' opened the token.
        const base::StencilPlace& stray = reader_.token_place();
        std::string byte = reader_.bytes_at(stray.offset, 1);
        std::string named = byte == " " ? "the blank" : byte == "\t" ? "the TAB" : quoted(byte);
        reader_.fail(stray, reader_.token_end(), "header-delay",
                     "the second line must be <DELAY=n>: " + named +
                         " in front of its '<' opens the token, which so reads as '<DELAY'; "
                         "remove it",
                     {{stray, Reader::behind(stray), ""}});
    }
    if (delay_name != "DELAY") {
        token_error("header-delay",
                    "the second line must be <DELAY=n>, not " + quoted(reader_.token_name_part()));
    }
    check_delay_number(default_delay_);
    check_wrapped("default delay", 0xFFFF, "0..65535");
    image_[1] = static_cast<std::uint8_t>(default_delay_ >> 8);
    image_[2] = static_cast<std::uint8_t>(default_delay_ & 0xFF);
    record(SourceElement::Kind::header, header_begin, reader_.token_end(), 1, default_delay_);
    if (options_.record_elements) result_.elements.back().image_length = 2;
    reader_.read_char();
    if (reader_.at_eof()) {
        base::StencilPlace place = reader_.place_of_cur_char();
        reader_.fail(place, place, "missing-body",
                     "the stencil has no body behind its <DELAY=n> line");
    }
}

void Translator::run() {
    image_.assign(STREAM_START, 0x00);
    translate_header();
    for (;;) {
        try {
            if (reader_.cur_char() == '<')
                translate_token();
            else
                translate_character();
        } catch (const Stopped&) {
            if (!reads_on_after_error()) throw;
        }
        reader_.read_char();
        if (reader_.at_eof()) break;
    }
    close_raw_run();
    append(KEY_MARK);
    end_last_definition(reader_.place_of_cur_char());
    end_definition();
    reader_.mute_warnings(false);
    reader_.warn_if_ended_early();
    reader_.warn_if_no_carriage_return();
    if (reader_.errors() > 0) result_.status = base::STATUS_LINE_ERROR;
}

// An error in a token or a character leaves the reader behind it, at the
// next token or character: reading on from there finds the errors that do
// not depend on it. The end of the input, an image that is full, and the
// limit end the translation.
bool Translator::reads_on_after_error() {
    if (!options_.all_errors) return false;
    bool limit = reader_.errors() >= options_.error_limit;
    if (limit) result_.error_limit_reached = true;
    if (limit || reader_.at_eof() || result_.status == base::STATUS_STENCIL_TOO_LARGE) {
        reader_.mute_warnings(false);
        reader_.warn_if_no_carriage_return();
        return false;
    }
    return true;
}

} // namespace

Result translate(Source& source, Observer* observer, const Options& options) {
    Result result;
    Translator translator(source, observer, options, result);
    try {
        translator.run();
    } catch (const Stopped&) {
        if (result.status == base::STATUS_SUCCESS) result.status = base::STATUS_LINE_ERROR;
        translator.reader().mute_warnings(false);
        translator.reader().warn_if_no_carriage_return();
        translator.end_last_definition(translator.reader().place_of_cur_char());
    }
    result.screen_line = translator.reader().line_number();
    result.diagnostics = std::move(translator.reader().findings());
    // Every error of the stencil is read in one pass, and told in the order
    // of the text, as an editor's list shows them.
    if (options.all_errors) sort_by_place(result.diagnostics);
    result.warnings_not_kept = translator.reader().warnings_not_kept();
    return result;
}

Result translate_text(std::string_view text, const Options& options) {
    TextSource source(text);
    return translate(source, nullptr, options);
}

unsigned Result::keys_defined() const {
    if (image.size() < STREAM_START) return 0;
    return image_defined_keys(image);
}

const base::Diagnostic* Result::error() const {
    if (status == base::STATUS_SUCCESS) return nullptr;
    for (const base::Diagnostic& d : diagnostics)
        if (d.severity == base::Severity::error) return &d;
    return nullptr;
}

bool TextSource::refill(Window& window, std::uint64_t) {
    if (given_) {
        window.ended = true;
        return false;
    }
    given_ = true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
    window.begin = window.next = bytes;
    window.limit = bytes + text_.size();
    window.offset = 0;
    if (text_.empty()) {
        window.ended = true;
        return false;
    }
    return true;
}

std::string TextSource::bytes_at(std::uint64_t from, std::size_t count) const {
    if (from >= text_.size()) return {};
    return std::string(text_.substr(static_cast<std::size_t>(from), count));
}

} // namespace stencil
