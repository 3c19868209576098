#include "reader.hpp"

#include "../base/letter_case.hpp"
#include "../base/screen_layout.hpp"
#include "../control/finish.hpp"
#include "../platform/console.hpp"
#include "../platform/stencil_input.hpp"
#include "diagnostics.hpp"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

std::uint8_t cur_char = 0;
std::uint64_t line_number = 1;
std::uint8_t at_eof = 0;
alignas(16) char token_text[16] = {};
int token_length = 0;
int token_number_start = 0;
int token_name_length = 0;
std::uint64_t token_name_word = 0;
StencilPlace token_place;
bool line_counter_shown = false;
bool reader_bulk_scans = true;
#if defined(__x86_64__)
bool reader_wide_scans = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
bool reader_wide_scans = false;
#endif

namespace {

// The file offset of the first byte behind the last carriage return or line feed.
std::uint64_t line_start = 0;
bool line_feed_seen = false;
std::uint64_t first_line_feed = 0;

// The first "<" that a token holds behind a line end it runs over.
bool swallowed_seen = false;
StencilPlace swallowed_place;

platform::InputStream& stream = platform::stencil_stream;

std::uint64_t offset_of(const std::uint8_t* p) {
    return stream.offset + static_cast<std::uint64_t>(p - stream.buffer);
}

void show_line_number() {
    if (!line_counter_shown) return;
    platform::console_place(LINE_COUNTER_COLUMN, LINE_COUNTER_ROW);
    platform::console_write_number(line_number);
}

void note_line_feed(const std::uint8_t* p) {
    if (line_feed_seen) return;
    line_feed_seen = true;
    first_line_feed = offset_of(p);
}

// The next bytes of the stencil. What stays in the buffer is the line the
// last token opened on, where it is near enough, or else the current line:
// the lines a diagnostic may have to show.
bool refill() {
    std::uint64_t end = offset_of(stream.limit);
    std::uint64_t token_line_start = token_place.offset - (token_place.column - 1);
    std::uint64_t keep =
        end - token_line_start <= platform::INPUT_KEEP_LIMIT ? token_line_start : line_start;
    return platform::stencil_refill(keep);
}

// One byte that read_char drops: NUL, line feed or carriage return.
void drop_one(const std::uint8_t* p) {
    if (*p == 0x0D) {
        ++line_number;
        show_line_number();
    } else if (*p == 0x0A) {
        note_line_feed(p);
    } else {
        return;
    }
    line_start = offset_of(p) + 1;
}

// The number of bits set; a few operations where no instruction for it
// can be assumed.
inline unsigned bit_count(unsigned x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (x * 0x01010101u) >> 24;
}

#if defined(__SSE2__)
struct Chunk {
    __m128i returns, line_ends, dropped;
};

// Which of the 16 bytes at `p` are carriage returns, line ends, and bytes
// that read_char drops (NUL, line feed, carriage return).
inline Chunk chunk_at(const std::uint8_t* p) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i returns = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0D));
    __m128i ends = _mm_or_si128(returns, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0A)));
    return {returns, ends, _mm_or_si128(ends, _mm_cmpeq_epi8(bytes, _mm_setzero_si128()))};
}

inline unsigned mask_of(__m128i m) {
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// Drops the run of NUL, line feed and carriage return bytes at `p` as
// drop_one would, one after the other: counts the carriage returns, shows
// the last line number once, and notes where the last line begins. Gives
// the first byte behind the run (or `limit`).
const std::uint8_t* drop_run(const std::uint8_t* p, const std::uint8_t* limit) {
    std::uint64_t returns = 0;
    const std::uint8_t* last_end = nullptr;
#if defined(__SSE2__)
    // Sixteen bytes at a time; the run is mostly short (a line end).
    auto step = [&](const Chunk& c) {
        unsigned kept = ~mask_of(c.dropped) & 0xFFFFu;
        unsigned below = kept != 0 ? (kept & (0u - kept)) - 1 : 0xFFFFu;
        unsigned ends = mask_of(c.line_ends) & below;
        unsigned rets = mask_of(c.returns) & below;
        returns += bit_count(rets);
        if (ends != 0) last_end = p + (31 - __builtin_clz(ends));
        if ((ends & ~rets) != 0) note_line_feed(p + __builtin_ctz(ends & ~rets));
        if (kept != 0) {
            p += __builtin_ctz(kept);
            return false;
        }
        p += 16;
        return true;
    };
    for (;;) {
        // Sixteen at a time first: most runs are a line end. After the
        // loop below, the stop lies within the next 64 bytes.
        for (int i = 0; i < 4 && limit - p >= 16; ++i)
            if (!step(chunk_at(p))) goto done;
        if (limit - p < 16) break;

        // Long runs (blank lines, NUL bytes) go 64 bytes at a time, the
        // carriage returns summed in bytes, four a round, that cannot overflow in 63 rounds.
        const std::uint8_t* chunk_with_end = nullptr;
        bool stopped = !line_feed_seen; // the first line feed is noted on the way below
        while (!stopped && limit - p >= 64) {
            __m128i sums = _mm_setzero_si128();
            for (int rounds = 0; rounds < 63 && limit - p >= 64; ++rounds) {
                Chunk a = chunk_at(p), b = chunk_at(p + 16), c = chunk_at(p + 32),
                      d = chunk_at(p + 48);
                __m128i all = _mm_and_si128(_mm_and_si128(a.dropped, b.dropped),
                                            _mm_and_si128(c.dropped, d.dropped));
                if (mask_of(all) != 0xFFFFu) {
                    stopped = true;
                    break;
                }
                sums = _mm_sub_epi8(sums, _mm_add_epi8(_mm_add_epi8(a.returns, b.returns),
                                                       _mm_add_epi8(c.returns, d.returns)));
                __m128i ends = _mm_or_si128(_mm_or_si128(a.line_ends, b.line_ends),
                                            _mm_or_si128(c.line_ends, d.line_ends));
                if (mask_of(ends) != 0) chunk_with_end = p;
                p += 64;
            }
            __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
            returns += static_cast<std::uint64_t>(_mm_cvtsi128_si32(total)) +
                       static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
        }
        if (chunk_with_end != nullptr) {
            for (int i = 48; i >= 0; i -= 16) {
                unsigned ends = mask_of(chunk_at(chunk_with_end + i).line_ends);
                if (ends == 0) continue;
                last_end = chunk_with_end + i + (31 - __builtin_clz(ends));
                break;
            }
        }
    }
#endif
    for (; p != limit && (*p == 0x00 || *p == 0x0A || *p == 0x0D); ++p) {
        if (*p == 0x00) continue;
        if (*p == 0x0D)
            ++returns;
        else
            note_line_feed(p);
        last_end = p;
    }
#if defined(__SSE2__)
done:
#endif
    if (last_end != nullptr) line_start = offset_of(last_end) + 1;
    if (returns != 0) {
        line_number += returns;
        show_line_number();
    }
    return p;
}

[[noreturn]] void input_ended_in_token() {
    line_error_at(token_place, "the file ends inside this token: no '>' closes it");
}

// A byte at which the skip of a token's tail stops: its closing ">", a line
// end to count, an end-of-file byte, or (with `watch_open`) a "<"; other
// control bytes stop it too, which changes nothing but the pace.
inline bool skip_stop(std::uint8_t c, bool watch_open) {
    return c == '>' || (c >= 0x01 && c <= 0x1A) || c == 0xFF || (watch_open && c == '<');
}

#if defined(__x86_64__)
// The same 32 bytes at a time, on processors that can.
template <bool watch_open>
[[gnu::target("avx2")]] const std::uint8_t* find_skip_stop_wide(const std::uint8_t* p,
                                                                const std::uint8_t* limit) {
    const __m256i close = _mm256_set1_epi8('>');
    const __m256i open = _mm256_set1_epi8('<');
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i control = _mm256_set1_epi8(0x1A - 1);
    const __m256i all_ones = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i zero = _mm256_setzero_si256();
    while (limit - p >= 32) {
        __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i low =
            _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_sub_epi8(chunk, one), control), zero);
        __m256i h = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(chunk, close), low),
                                    _mm256_cmpeq_epi8(chunk, all_ones));
        if (watch_open) h = _mm256_or_si256(h, _mm256_cmpeq_epi8(chunk, open));
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(h));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 32;
    }
    return p;
}

#endif

// The first byte from `p` on at which the skip stops. Everything before it
// (NUL included) would be read and dropped one by one; this drops it in bulk.
template <bool watch_open>
const std::uint8_t* find_skip_stop(const std::uint8_t* p, const std::uint8_t* limit) {
#if defined(__x86_64__)
    if (reader_wide_scans) {
        p = find_skip_stop_wide<watch_open>(p, limit);
        if (limit - p >= 32) return p;
    }
#endif
#if defined(__SSE2__)
    const __m128i close = _mm_set1_epi8('>');
    const __m128i open = _mm_set1_epi8('<');
    const __m128i one = _mm_set1_epi8(1);
    const __m128i control = _mm_set1_epi8(0x1A - 1);
    const __m128i all_ones = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i zero = _mm_setzero_si128();
    auto hits = [&](const std::uint8_t* at) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // 0x01 to 0x1A: one less is at most 0x19 (NUL wraps to 0xFF).
        __m128i low = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(chunk, one), control), zero);
        __m128i h = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, close), low),
                                 _mm_cmpeq_epi8(chunk, all_ones));
        if (watch_open) h = _mm_or_si128(h, _mm_cmpeq_epi8(chunk, open));
        return static_cast<unsigned>(_mm_movemask_epi8(h));
    };
    while (limit - p >= 32) {
        unsigned mask = hits(p) | hits(p + 16) << 16;
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 32;
    }
    if (limit - p >= 16) {
        unsigned mask = hits(p);
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p != limit && !skip_stop(*p, watch_open)) ++p;
    return p;
}

void note_swallowed() {
    if (swallowed_seen) return;
    swallowed_seen = true;
    swallowed_place = place_of_cur_char();
}

// Reads on until cur_char is the ">" that closes the token.
void skip_to_closing_bracket() {
    while (cur_char != '>') {
        if (at_eof) input_ended_in_token();
        bool crossed = line_number != token_place.line;
        if (crossed && cur_char == '<') note_swallowed();
        if (reader_bulk_scans) {
            stream.next = crossed && !swallowed_seen
                              ? find_skip_stop<true>(stream.next, stream.limit)
                              : find_skip_stop<false>(stream.next, stream.limit);
        }
        read_char();
    }
}

// Collects a token's characters sixteen bytes at a time where that gives
// what reading them one by one would: cur_char and the bytes behind it are
// in the buffer, and none of those to be read is one that read_char drops
// or that ends the input. False, with nothing read, where it cannot.
bool collect_in_bulk(int& count, bool& separator_met, int& separator_position,
                     std::uint64_t& first_eight) {
#if defined(__SSE2__)
    const std::uint8_t* window = stream.next - 1; // cur_char's own byte
    if (!reader_bulk_scans || stream.limit - window < 16) return false;
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
    auto equal = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    auto mask_of = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };

    // The collection ends at the first ">" behind the first character, or
    // after eleven characters.
    unsigned closing = mask_of(equal('>')) & 0x0FFEu;
    int collected = closing != 0 ? __builtin_ctz(closing) : TOKEN_LIMIT;
    // NUL, line feed, carriage return and the end-of-file bytes, and with
    // them the other control bytes, which the loop collects as well.
    unsigned dropped = mask_of(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8(0x1A)), _mm_setzero_si128()),
                     equal(static_cast<char>(0xFF))));
    unsigned span = (2u << collected) - 1;
    if ((dropped & span) != 0) return false;
    // Behind a line end the token runs over, a "<" must be noted where it stands.
    if (line_number != token_place.line && (mask_of(equal('<')) & span) != 0) return false;

    __m128i separators = _mm_or_si128(equal(' '), equal('='));
    __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                  _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
    __m128i text = _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
    text = _mm_andnot_si128(separators, text);
    // NUL from the end of the collection on.
    const __m128i positions = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    text =
        _mm_and_si128(text, _mm_cmplt_epi8(positions, _mm_set1_epi8(static_cast<char>(collected))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(token_text), text);
    // Taken from the register: a load behind the stores would wait for them.
    first_eight = static_cast<std::uint64_t>(_mm_cvtsi128_si64(text));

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
    (void)first_eight;
    return false;
#endif
}

// Collects the token's characters one by one from cur_char on, as many as
// remain to be collected; gives the first eight bytes of the text.
[[gnu::noinline]] std::uint64_t collect_slowly(int& count, bool& separator_met,
                                               int& separator_position) {
    while (!(cur_char == '>' && count >= 1) && count < TOKEN_LIMIT) {
        if (at_eof) input_ended_in_token();
        if (cur_char == '<' && line_number != token_place.line) note_swallowed();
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
    std::uint64_t first_eight;
    std::memcpy(&first_eight, token_text, sizeof first_eight);
    return first_eight;
}

// The name part's word from the first eight bytes of token_text.
std::uint64_t name_word(std::uint64_t first_eight, int length) {
    if (length > 8) return 0;
    return length == 8 ? first_eight : first_eight & ((1ull << (8 * length)) - 1);
}

// What a token swallowed from the "<" at `from` on: up to its closing ">"
// where that stands on the same line and near, else the first few bytes.
std::string swallowed_text(const StencilPlace& from) {
    StencilPlace close = place_of_cur_char();
    constexpr std::uint64_t SHOWN = 16;
    bool whole = close.line == from.line && close.offset - from.offset < SHOWN;
    std::string bytes = platform::stencil_bytes_at(
        from.offset, static_cast<std::size_t>(whole ? close.offset - from.offset + 1 : SHOWN));
    if (bytes.empty()) bytes.push_back('<');
    std::size_t end = bytes.find_first_of("\r\n");
    if (end != std::string::npos) bytes.resize(end);
    std::string text(1, '\'');
    text += printable(bytes);
    text += whole ? "'" : "...'";
    return text;
}

// A token that ran over a line end and held a "<" there: most likely a
// token left open on its line that swallowed the next line's token.
void warn_swallowing_token() {
    const char* what = token_name_part() == "REM" ? "comment" : "token";
    stencil_warning(token_place, std::string("this ") + what +
                                     " is not closed on its line: it ends only at the first '>', "
                                     "on line " +
                                     std::to_string(line_number));
    stencil_note(swallowed_place, "swallowed here: " + swallowed_text(swallowed_place) +
                                      " belongs to the " + what + " opened on line " +
                                      std::to_string(token_place.line) +
                                      ", so it is no token of its own");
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

void reader_reset() {
    cur_char = 0;
    line_number = 1;
    at_eof = 0;
    token_place = StencilPlace{};
    line_start = 0;
    line_feed_seen = false;
    first_line_feed = 0;
    swallowed_seen = false;
}

std::uint8_t read_char_slowly() {
    for (;;) {
        if (stream.next == stream.limit && !refill()) {
            // The physical end of the input (or a failed read).
            cur_char = 0xFF;
            ++at_eof;
            return cur_char;
        }
        std::uint8_t byte = *stream.next;
        // The usual line end, CR LF and a plain byte, at once.
        if (byte == 0x0D && reader_bulk_scans && line_feed_seen &&
            stream.limit - stream.next >= 3 && stream.next[1] == 0x0A &&
            plain_byte[stream.next[2]]) {
            ++line_number;
            line_start = offset_of(stream.next + 2);
            show_line_number();
            cur_char = stream.next[2];
            stream.next += 3;
            return cur_char;
        }
        if (byte == 0x00 || byte == 0x0A || byte == 0x0D) {
            if (reader_bulk_scans)
                stream.next = drop_run(stream.next, stream.limit);
            else
                drop_one(stream.next++);
            continue;
        }
        ++stream.next;
        cur_char = byte;
        if (byte == 0x1A || byte == 0xFF) ++at_eof;
        return cur_char;
    }
}

StencilPlace place_of_cur_char() {
    std::uint64_t offset = offset_of(stream.next);
    bool behind_the_end = stream.ended && stream.next == stream.limit;
    if (!behind_the_end && offset > 0) --offset;
    return {line_number, offset - line_start + 1, offset};
}

bool line_feeds_without_return(StencilPlace& first) {
    first = {1, first_line_feed + 1, first_line_feed};
    return line_feed_seen && line_number == 1;
}

void read_token() {
    // The first header token is read before anything else: it opens with
    // the first significant byte.
    bool first_of_all = stream.next == stream.buffer && stream.offset == 0;
    if (!first_of_all) token_place = place_of_cur_char();
    read_char();
    if (first_of_all) token_place = place_of_cur_char();
    if (at_eof) input_ended_in_token();
    swallowed_seen = false;

    int count = 0;
    bool separator_met = false;
    int separator_position = 0;
    std::uint64_t first_eight = 0;
    if (!collect_in_bulk(count, separator_met, separator_position, first_eight))
        first_eight = collect_slowly(count, separator_met, separator_position);
    token_length = count;

    int start = separator_position + 1;
    if (start == count && cur_char == '>') start = 0;
    if (start == 1) start = 0;
    token_number_start = start;
    // NUL bytes never reach a token, so the name part ends at the first separator.
    token_name_length = separator_met ? separator_position : count;
    token_name_word = name_word(first_eight, token_name_length);

    // Characters behind the eleventh are dropped unexamined.
    if (cur_char != '>') skip_to_closing_bracket();
    if (swallowed_seen) warn_swallowing_token();
}

std::uint16_t token_number() {
    return decimal_value(token_text + token_number_start);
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
