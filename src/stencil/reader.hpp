// The stencil source reader: significant bytes, line counting, the end of
// the input, bracketed tokens, and the findings about the stencil with the
// source line around them, which only the reader can still show.
#pragma once

#include "../base/diagnostic.hpp"
#include "translation.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stencil {

inline constexpr int TOKEN_LIMIT = 11;

// A translation stops at its first error; the reader has kept the error
// among the findings before it throws this to the translation's entry.
struct Stopped {};

// The bytes that read_char gives as they are: all but NUL, line feed,
// carriage return and the two bytes that end the stencil.
inline constexpr std::array<bool, 256> PLAIN_BYTE = [] {
    std::array<bool, 256> plain{};
    for (unsigned byte = 0; byte < 256; ++byte)
        plain[byte] = byte != 0x00 && byte != 0x0A && byte != 0x0D && byte != 0x1A && byte != 0xFF;
    return plain;
}();

class Reader {
public:
    Reader(Source& source, Observer* observer, std::size_t warning_limit, bool all_errors = false)
        : source_(source), observer_(observer), all_errors_(all_errors),
          warning_limit_(warning_limit) {}

    // The next significant byte, also left in cur_char. NUL, line feed and
    // carriage return are dropped; 0x1A and 0xFF, and the physical end of
    // the input (given as 0xFF), end the stencil.
    std::uint8_t read_char() {
        // Most bytes are plain: taken as they are, without a call.
        if (window_.next != window_.limit && PLAIN_BYTE[*window_.next]) {
            after_return_ = false;
            cur_char_ = *window_.next++;
            return cur_char_;
        }
        return read_char_slowly();
    }
    // The `n`-th byte (1 to 3) behind cur_char as it stands in the input,
    // a line end too, without reading it: further bytes are fetched where
    // the window ends, keeping those in front. None behind the end.
    std::optional<std::uint8_t> byte_ahead(std::size_t n);
    // Reads the `n` bytes behind cur_char that byte_ahead gave (continuation
    // bytes of a character, never a line end or an end byte); cur_char is
    // the last of them.
    void skip_ahead(std::size_t n) {
        window_.next += n;
        cur_char_ = window_.next[-1];
        after_return_ = false;
    }
    // Reads one token from the "<" in cur_char (for the first header token,
    // from the first byte) to its closing ">".
    void read_token();

    std::uint8_t cur_char() const { return cur_char_; }
    bool at_eof() const { return at_eof_; }
    // 1 plus the carriage returns read: the line that the screen shows.
    std::uint64_t line_number() const { return line_number_; }

    // The token's text: the name part up to its first blank or "=", and the
    // number part's decimal value.
    std::string_view token_name_part() const { return {token_text_, token_name_length_}; }
    std::uint16_t token_number() const;
    // The number part as written, from its first character.
    std::string_view token_number_text() const;
    // Whether the number part begins with a second blank or "=" and digits
    // follow: <DELAY = 300>, whose number reads as 0.
    bool blank_before_number() const;
    // Where the last token opened (its "<"), and where it ends (behind its ">").
    const base::StencilPlace& token_place() const { return token_place_; }
    base::StencilPlace token_end() const;

    // Up to `count` bytes of the input from file offset `from` on, where
    // they can still be had.
    std::string bytes_at(std::uint64_t from, std::size_t count) const {
        return source_.bytes_at(from, count);
    }
    // The place of cur_char; at the physical end of the input, the place
    // behind the last byte.
    base::StencilPlace place_of_cur_char() const;
    // The place behind `place`'s byte, on its line.
    static base::StencilPlace behind(const base::StencilPlace& place);

    // The findings. A warning beyond the limit is counted, not kept, and so
    // are its notes; an error is kept and ends the translation, or with
    // all_errors the element it was found in.
    // A fix, where one is given, goes with the finding (Diagnostic::fixes).
    void warning(const base::StencilPlace& place, const base::StencilPlace& end, const char* rule,
                 std::string reason, std::vector<base::Edit> fixes = {}, bool certain = false);
    void note(const base::StencilPlace& place, const base::StencilPlace& end, const char* rule,
              std::string reason);
    [[noreturn]] void fail(const base::StencilPlace& place, const base::StencilPlace& end,
                           const char* rule, std::string reason,
                           std::vector<base::Edit> fixes = {});
    // The byte that ended the stencil before the end of the input (0x1A or
    // 0xFF), if one did.
    bool ended_by_byte() const { return end_byte_seen_; }
    // The warning for an end byte with bytes of the stencil behind it.
    void warn_if_ended_early();
    // The token as it stands in the stencil, from its "<" to its ">", where
    // it is short and on one line; else the text it was read as.
    std::string written_token() const;
    // The offset in written_token() of the number part's first character,
    // or npos where it cannot be told.
    std::size_t written_number_start() const;
    // The warning for a stencil with line feeds but no carriage return,
    // which can be known only once it has been read (or has failed).
    void warn_if_no_carriage_return();

    std::vector<base::Diagnostic>& findings() { return findings_; }
    std::size_t errors() const { return errors_given_; }
    // While muted, warnings and notes are dropped: what follows an error
    // whose meaning cannot be known would only be its consequence.
    void mute_warnings(bool muted) { muted_ = muted; }
    // With a keyboard layout the text is UTF-8: excerpts show its
    // characters as they are, and their carets count characters, not bytes.
    void show_utf8(bool shown) { utf8_shown_ = shown; }
    std::size_t warnings_not_kept() const {
        return warnings_given_ > warning_limit_ ? warnings_given_ - warning_limit_ : 0;
    }

private:
    std::uint8_t read_char_slowly();
    bool refill();
    std::uint64_t kept_from() const;
    void drop(std::uint8_t byte);
    std::uint64_t offset_of(const std::uint8_t* p) const {
        return window_.offset + static_cast<std::uint64_t>(p - window_.begin);
    }
    void note_swallowed();
    void skip_to_closing_bracket();
    [[noreturn]] void input_ended_in_token();
    void warn_swallowing_token();
    std::string swallowed_text();
    base::Diagnostic diagnostic_at(base::Severity severity, const base::StencilPlace& place,
                                   const base::StencilPlace& end, const char* rule,
                                   std::string reason) const;

    Source& source_;
    Observer* observer_;
    bool all_errors_;
    bool muted_ = false;
    bool utf8_shown_ = false;
    bool warned_no_carriage_return_ = false;
    bool excerpt_wanted_ = true;
    std::size_t errors_given_ = 0;
    Window window_;
    bool started_ = false;

    std::uint8_t cur_char_ = 0;
    bool at_eof_ = false;
    std::uint64_t line_number_ = 1;
    // Lines as an editor counts them: a carriage return, a line feed, or
    // the two together end one.
    std::uint64_t editor_line_ = 1;
    bool after_return_ = false;
    // The file offset of the first byte behind the last line end.
    std::uint64_t line_start_ = 0;
    bool carriage_return_seen_ = false;
    bool line_feed_seen_ = false;
    std::uint64_t first_line_feed_ = 0;
    std::uint64_t first_line_feed_line_ = 1;
    // The offset of every line feed, while no carriage return has been read.
    std::vector<std::uint64_t> bare_line_feeds_;
    bool end_byte_seen_ = false;
    base::StencilPlace end_byte_place_;

    char token_text_[TOKEN_LIMIT + 1] = {};
    int token_length_ = 0;
    int token_number_start_ = 0;
    std::size_t token_name_length_ = 0;
    base::StencilPlace token_place_;
    // The first "<" that a token holds behind a line end it runs over.
    bool swallowed_seen_ = false;
    base::StencilPlace swallowed_place_;
    std::string swallowed_words_; // what it swallowed, as the note quotes it

    std::vector<base::Diagnostic> findings_;
    std::size_t warning_limit_;
    std::size_t warnings_given_ = 0;
};

// The decimal value of a text: white space, an optional sign, digits; the
// low 16 bits of the result.
std::uint16_t decimal_value(const char* text);

} // namespace stencil
