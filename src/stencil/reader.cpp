#include "reader.hpp"

#include "../base/numbers.hpp"

#include "../base/letter_case.hpp"
#include "../base/utf8.hpp"

#include <cstdio>
#include <optional>

namespace stencil {

namespace {

// The line feeds whose places a stencil without carriage returns keeps for
// its fix; a longer one gets the warning without it, as the edits alone
// would take more memory than the check.
constexpr std::size_t BARE_LINE_FEEDS_KEPT = 1 << 20;

// How much of what was read stays in front of new bytes at a refill, so
// that a diagnostic can still show the line it is about.
constexpr std::uint64_t KEEP_LIMIT = 4 * 1024;

// How much of a long line an excerpt shows: from this many bytes before the
// place on, this many bytes at most.
constexpr std::uint64_t SHOWN_BEFORE = 60;
constexpr std::size_t SHOWN = 160;
constexpr std::size_t TAB_WIDTH = 8;

bool ends_stencil(std::uint8_t byte) {
    return byte == 0x1A || byte == 0xFF;
}

} // namespace

std::uint64_t Reader::kept_from() const {
    // What stays in the window is the line the last token opened on, where
    // it is near enough, or else the current line.
    std::uint64_t end = offset_of(window_.limit);
    std::uint64_t token_line_start = token_place_.offset - (token_place_.column - 1);
    return end - token_line_start <= KEEP_LIMIT ? token_line_start : line_start_;
}

bool Reader::refill() {
    return source_.refill(window_, kept_from());
}

std::optional<std::uint8_t> Reader::byte_ahead(std::size_t n) {
    while (static_cast<std::size_t>(window_.limit - window_.next) < n) {
        if (window_.ended) return std::nullopt;
        // The bytes not yet read stay, however long the line in front.
        std::uint64_t unread = offset_of(window_.next);
        std::uint64_t keep = kept_from();
        if (offset_of(window_.limit) - keep > KEEP_LIMIT) keep = unread;
        if (!source_.refill(window_, keep)) return std::nullopt;
        window_.next = window_.begin + (unread - window_.offset);
    }
    return window_.next[n - 1];
}

// One byte that read_char drops: NUL, line feed or carriage return.
void Reader::drop(std::uint8_t byte) {
    const std::uint8_t* at = window_.next - 1;
    if (byte == 0x0D) {
        ++line_number_;
        ++editor_line_;
        if (!carriage_return_seen_) std::vector<std::uint64_t>().swap(bare_line_feeds_);
        carriage_return_seen_ = true;
        after_return_ = true;
        if (observer_ != nullptr) observer_->line_counted(line_number_);
    } else if (byte == 0x0A) {
        if (!carriage_return_seen_ && bare_line_feeds_.size() <= BARE_LINE_FEEDS_KEPT)
            bare_line_feeds_.push_back(offset_of(at));
        if (!after_return_) ++editor_line_;
        after_return_ = false;
        if (!line_feed_seen_) {
            line_feed_seen_ = true;
            first_line_feed_ = offset_of(at);
            first_line_feed_line_ = editor_line_ - 1;
        }
    } else {
        after_return_ = false;
        return;
    }
    line_start_ = offset_of(at) + 1;
}

std::uint8_t Reader::read_char_slowly() {
    started_ = true;
    for (;;) {
        if (window_.next == window_.limit && !refill()) {
            // The physical end of the input (or a failed read).
            cur_char_ = 0xFF;
            at_eof_ = true;
            return cur_char_;
        }
        std::uint8_t byte = *window_.next++;
        if (byte == 0x00 || byte == 0x0A || byte == 0x0D) {
            drop(byte);
            continue;
        }
        after_return_ = false;
        cur_char_ = byte;
        if (ends_stencil(byte)) {
            at_eof_ = true;
            end_byte_seen_ = true;
            end_byte_place_ = place_of_cur_char();
        }
        return cur_char_;
    }
}

base::StencilPlace Reader::place_of_cur_char() const {
    std::uint64_t offset = offset_of(window_.next);
    // (A look ahead may have found the end while cur_char is the last byte.)
    bool behind_the_end = at_eof_ && window_.ended && window_.next == window_.limit;
    if (!behind_the_end && offset > 0) --offset;
    return {editor_line_, offset - line_start_ + 1, offset};
}

base::StencilPlace Reader::behind(const base::StencilPlace& place) {
    return {place.line, place.column + 1, place.offset + 1};
}

base::StencilPlace Reader::token_end() const {
    return cur_char_ == '>' ? behind(place_of_cur_char()) : place_of_cur_char();
}

void Reader::input_ended_in_token() {
    base::StencilPlace end = place_of_cur_char();
    if (end_byte_seen_) {
        char reason[120];
        std::snprintf(reason, sizeof reason,
                      "the byte 0x%02X on line %llu ends the stencil inside this token: no '>' "
                      "closes it, and nothing behind that byte is read",
                      cur_char_, static_cast<unsigned long long>(end_byte_place_.line));
        fail(token_place_, end, "unclosed-token", reason);
    }
    fail(token_place_, end, "unclosed-token", "the file ends inside this token: no '>' closes it");
}

void Reader::warn_if_ended_early() {
    if (!end_byte_seen_) return;
    std::optional<std::uint64_t> size = source_.size();
    std::uint64_t unread_from = end_byte_place_.offset + 1;
    std::string left;
    if (size) {
        if (*size <= unread_from) return; // the usual end-of-file byte, last in the file
        std::uint64_t unread = *size - unread_from;
        left = std::to_string(unread) + (unread == 1 ? " byte" : " bytes") + " behind it are";
    } else {
        // A pipe: whether anything follows cannot be known without reading it.
        left = "whatever follows it is";
    }
    warning(end_byte_place_, behind(end_byte_place_), "end-byte",
            "the byte 0x" + base::hex(cur_char_, 2) + " ends the stencil here, on line " +
                std::to_string(end_byte_place_.line) + ": " + left +
                " not read; remove it, or write <OUT=" + std::to_string(cur_char_) +
                "> where the byte is meant");
}

std::string Reader::written_token() const {
    base::StencilPlace end = token_end();
    constexpr std::uint64_t SHOWN_TOKEN = 40;
    if (end.line == token_place_.line && end.offset > token_place_.offset &&
        end.offset - token_place_.offset <= SHOWN_TOKEN) {
        std::string bytes = source_.bytes_at(
            token_place_.offset, static_cast<std::size_t>(end.offset - token_place_.offset));
        if (bytes.size() == end.offset - token_place_.offset && bytes.front() == '<')
            return base::printable(bytes);
    }
    std::string text(1, '<');
    for (int i = 0; i < token_length_; ++i)
        text.push_back(token_text_[i] == '\0' ? '=' : token_text_[i]);
    return base::printable(text) + ">";
}

std::size_t Reader::written_number_start() const {
    // Each character of the token stands for one byte of it where nothing
    // was dropped between its brackets.
    std::string written = written_token();
    if (written.size() != static_cast<std::size_t>(token_length_) + 2) return std::string::npos;
    return static_cast<std::size_t>(token_number_start_) + 1;
}

void Reader::note_swallowed() {
    if (swallowed_seen_) return;
    swallowed_seen_ = true;
    swallowed_place_ = place_of_cur_char();
    swallowed_words_ = swallowed_text();
}

// Reads on until cur_char is the ">" that closes the token. A comment is
// most of a long stencil: its plain bytes are passed over in one loop, up
// to a byte that needs a look (a line end, an end byte, a "<" behind a line
// end, the ">").
void Reader::skip_to_closing_bracket() {
    while (cur_char_ != '>') {
        if (at_eof_) input_ended_in_token();
        bool crossed = editor_line_ != token_place_.line;
        if (cur_char_ == '<' && crossed) note_swallowed();
        bool watch_open = crossed && !swallowed_seen_;
        const std::uint8_t* p = window_.next;
        while (p != window_.limit && PLAIN_BYTE[*p] && *p != '>' && !(watch_open && *p == '<')) ++p;
        if (p != window_.next) {
            after_return_ = false;
            window_.next = p;
        }
        read_char();
    }
}

void Reader::read_token() {
    // The first header token is read before anything else: it opens with
    // the first significant byte.
    bool first_of_all = !started_;
    if (!first_of_all) token_place_ = place_of_cur_char();
    read_char();
    if (first_of_all) token_place_ = place_of_cur_char();
    if (first_of_all && at_eof_ && !end_byte_seen_) {
        // Nothing to show: the message is the whole of it.
        excerpt_wanted_ = false;
        fail(token_place_, token_place_, "empty-file",
             std::string(token_place_.offset == 0 ? "the file is empty"
                                                  : "the file holds nothing but line ends") +
                 ": a stencil begins with a <0> line and a <DELAY=n> line");
    }
    if (at_eof_) input_ended_in_token();
    swallowed_seen_ = false;

    int count = 0;
    bool separator_met = false;
    int separator_position = 0;
    while (!(cur_char_ == '>' && count >= 1) && count < TOKEN_LIMIT) {
        if (at_eof_) input_ended_in_token();
        if (cur_char_ == '<' && editor_line_ != token_place_.line) note_swallowed();
        if (cur_char_ == ' ' || cur_char_ == '=') {
            token_text_[count] = '\0';
            if (!separator_met) {
                separator_position = count;
                separator_met = true;
            }
        } else {
            token_text_[count] = static_cast<char>(base::upper_case(cur_char_));
        }
        ++count;
        read_char();
    }
    token_text_[count] = '\0';
    token_length_ = count;

    int start = separator_position + 1;
    if (start == count && cur_char_ == '>') start = 0;
    if (start == 1) start = 0;
    token_number_start_ = start;
    // NUL bytes never reach a token, so the name part ends at the first separator.
    token_name_length_ = static_cast<std::size_t>(separator_met ? separator_position : count);

    // Characters behind the eleventh are dropped unexamined.
    if (cur_char_ != '>') skip_to_closing_bracket();
    if (swallowed_seen_) warn_swallowing_token();
}

std::uint16_t Reader::token_number() const {
    return decimal_value(token_text_ + token_number_start_);
}

std::string_view Reader::token_number_text() const {
    // Blanks and "=" read as NUL in the token's text, and the number ends
    // at the first of them.
    return std::string_view(token_text_ + token_number_start_);
}

bool Reader::blank_before_number() const {
    int start = token_number_start_;
    if (start == 0 || start >= token_length_ || token_text_[start] != '\0') return false;
    for (int i = start; i < token_length_; ++i)
        if (token_text_[i] >= '0' && token_text_[i] <= '9') return true;
    return false;
}

// What a token swallowed from the "<" at cur_char on: up to its closing
// ">" where that stands on the same line and near, else the first few
// bytes. It is read ahead when the "<" is seen, while its bytes are at
// hand: a pipe keeps no more than the line the token opened on.
std::string Reader::swallowed_text() {
    constexpr std::size_t SHOWN_SWALLOWED = 16;
    std::string bytes(1, '<');
    bool whole = false;
    for (std::size_t n = 1; n < SHOWN_SWALLOWED && !whole; ++n) {
        std::optional<std::uint8_t> byte = byte_ahead(n);
        if (!byte || *byte == '\r' || *byte == '\n') break;
        bytes.push_back(static_cast<char>(*byte));
        whole = *byte == '>';
    }
    std::string text(1, '\'');
    text += base::printable(bytes);
    text += whole ? "'" : "...'";
    return text;
}

// A token that ran over a line end and held a "<" there: most likely a
// token left open on its line that swallowed the next line's token.
void Reader::warn_swallowing_token() {
    const char* what = token_name_part() == "REM" ? "comment" : "token";
    warning(token_place_, token_end(), "swallowing-token",
            std::string("this ") + what +
                " is not closed on its line: it ends only at the first '>', on line " +
                std::to_string(editor_line_));
    note(swallowed_place_, behind(swallowed_place_), "swallowing-token",
         "swallowed here: " + swallowed_words_ + " belongs to the " + what + " opened on line " +
             std::to_string(token_place_.line) + ", so it is no token of its own");
}

namespace {

// The length of the whole, valid UTF-8 sequence of a character beyond ASCII
// at `i`, for an excerpt that shows it as it is; 0 for anything else.
std::size_t utf8_sequence_length(const std::string& bytes, std::size_t i) {
    base::Utf8Sequence sequence = base::utf8_sequence(std::string_view(bytes).substr(i));
    // The C1 controls stay bytes too, as a terminal would act on them.
    if (sequence.fault != base::Utf8Fault::none || sequence.code < 0xA0) return 0;
    return sequence.length;
}

} // namespace

base::Diagnostic Reader::diagnostic_at(base::Severity severity, const base::StencilPlace& place,
                                       const base::StencilPlace& end, const char* rule,
                                       std::string reason) const {
    base::Diagnostic d;
    d.severity = severity;
    d.place = place;
    d.end = end;
    d.rule = rule;
    d.reason = std::move(reason);
    std::uint64_t line_start = place.offset - (place.column - 1);
    bool cut_in_front = place.column - 1 > SHOWN_BEFORE + 20;
    std::uint64_t from = cut_in_front ? place.offset - SHOWN_BEFORE : line_start;
    std::string bytes = source_.bytes_at(from, SHOWN);
    std::size_t at = static_cast<std::size_t>(place.offset - from);
    // The place's own byte must be there, unless the place is behind the
    // last byte; where it is not, the line is gone (a pipe read on past it).
    bool behind_the_end = window_.ended && place.offset == offset_of(window_.limit);
    if (bytes.size() < at || (bytes.size() == at && !behind_the_end)) return d;
    bool cut_behind = bytes.size() == SHOWN;
    // No line end stands between the line's start and the place; the first
    // one behind it ends the line.
    std::size_t line_end = bytes.find_first_of("\r\n", at);
    if (line_end != std::string::npos) {
        bytes.resize(line_end);
        cut_behind = false;
    }

    // Bytes may follow those shown: the excerpt's limit, or a pipe that has
    // not been read so far yet. A character they cut is left out then.
    std::optional<std::uint64_t> size = source_.size();
    bool more_follow = cut_behind || (line_end == std::string::npos &&
                                      (size ? from + bytes.size() < *size : !window_.ended));

    d.has_excerpt = true;
    if (cut_in_front) d.excerpt = "...";
    std::size_t columns = d.excerpt.size(); // as the terminal shows the excerpt
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == at) d.caret = columns;
        if (i == bytes.size()) break;
        auto c = static_cast<unsigned char>(bytes[i]);
        if (utf8_shown_ && more_follow && i > at && c >= 0x80 &&
            base::utf8_sequence(std::string_view(bytes).substr(i)).ran_out)
            break;
        if (c == '\t') {
            std::size_t blanks = TAB_WIDTH - columns % TAB_WIDTH;
            d.excerpt.append(blanks, ' ');
            columns += blanks;
        } else if (std::size_t length = utf8_shown_ ? utf8_sequence_length(bytes, i) : 0) {
            d.excerpt.append(bytes, i, length);
            columns += 1;
            i += length - 1;
        } else {
            std::string shown = base::printable(std::string_view(&bytes[i], 1));
            d.excerpt += shown;
            columns += shown.size();
        }
    }
    if (cut_behind) d.excerpt += "...";
    return d;
}

void Reader::warning(const base::StencilPlace& place, const base::StencilPlace& end,
                     const char* rule, std::string reason, std::vector<base::Edit> fixes,
                     bool certain) {
    if (muted_) return;
    if (++warnings_given_ > warning_limit_) return;
    findings_.push_back(
        diagnostic_at(base::Severity::warning, place, end, rule, std::move(reason)));
    findings_.back().fixes = std::move(fixes);
    findings_.back().fix_is_certain = certain && !findings_.back().fixes.empty();
}

void Reader::note(const base::StencilPlace& place, const base::StencilPlace& end, const char* rule,
                  std::string reason) {
    // Its notes go with a warning that is not kept.
    if (muted_ || warnings_given_ > warning_limit_) return;
    findings_.push_back(diagnostic_at(base::Severity::note, place, end, rule, std::move(reason)));
}

void Reader::fail(const base::StencilPlace& place, const base::StencilPlace& end, const char* rule,
                  std::string reason, std::vector<base::Edit> fixes) {
    // Where the translation reads on, the line ends are judged at its end.
    if (!all_errors_) warn_if_no_carriage_return();
    ++errors_given_;
    findings_.push_back(diagnostic_at(base::Severity::error, place, end, rule, std::move(reason)));
    if (!excerpt_wanted_) findings_.back().has_excerpt = false;
    // An error's correction is certain: without it the stencil gives no image.
    findings_.back().fix_is_certain = !fixes.empty();
    findings_.back().fixes = std::move(fixes);
    throw Stopped{};
}

void Reader::warn_if_no_carriage_return() {
    if (!line_feed_seen_ || carriage_return_seen_ || warned_no_carriage_return_) return;
    warned_no_carriage_return_ = true;
    base::StencilPlace first{first_line_feed_line_, first_line_feed_ + 1, first_line_feed_};
    // A carriage return in front of every line feed: the line ends the
    // stencil is meant to have, whatever its lines hold.
    // Known only once the whole input is read.
    // Without a carriage return, the n-th line feed ends line n.
    std::vector<base::Edit> fixes;
    if (at_eof_ && !end_byte_seen_ && bare_line_feeds_.size() <= BARE_LINE_FEEDS_KEPT) {
        fixes.reserve(bare_line_feeds_.size());
        std::uint64_t line_start = 0;
        for (std::size_t i = 0; i < bare_line_feeds_.size(); ++i) {
            std::uint64_t offset = bare_line_feeds_[i];
            base::StencilPlace line_feed{i + 1, offset - line_start + 1, offset};
            fixes.push_back({line_feed, line_feed, "\r"});
            line_start = offset + 1;
        }
    }
    warning(first, behind(first), "no-carriage-return",
            "this line ends in a line feed, and no line of the stencil ends in a carriage "
            "return: the screen counts lines by carriage returns, so its ERROR LINE NUMBER "
            "will say 1 wherever the error is; stencils use CR LF line ends (convert with "
            "'unix2dos FILE' from the Debian package dos2unix, or ':set ff=dos' in Vim)",
            std::move(fixes), true);
}

std::uint16_t decimal_value(const char* text) {
    return static_cast<std::uint16_t>(base::read_decimal(text).wrapped() & 0xFFFF);
}

} // namespace stencil
