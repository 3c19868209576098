#include "diagnostics.hpp"

#include "../control/messages.hpp"
#include "../control/run.hpp"
#include "../platform/stencil_input.hpp"

#include <cstdio>

namespace {

// How much of a long line an excerpt shows: from this many bytes before the
// place on, this many bytes at most.
constexpr std::uint64_t SHOWN_BEFORE = 60;
constexpr std::size_t SHOWN = 160;
constexpr std::size_t TAB_WIDTH = 8;

void put_byte(std::string& out, unsigned char c) {
    if (c >= 0x20 && c <= 0x7E) {
        out.push_back(static_cast<char>(c));
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<%02X>", c);
        out += hex;
    }
}

// Warnings held for the end of a live run must not grow without bound: a
// stencil can hold a swallowing comment on every line.
constexpr int WARNING_LIMIT = 100;
int warnings_given = 0;

void send(std::string_view kind, const StencilPlace& place, const std::string& reason) {
    if (kind == "warning") ++warnings_given;
    if (warnings_given > WARNING_LIMIT) {
        // Its notes go with a warning that is not shown.
        if (kind == "warning" && warnings_given == WARNING_LIMIT + 1) {
            stencil_diagnostic_sink(stencil_file_name + ": note: more than " +
                                    std::to_string(WARNING_LIMIT) +
                                    " warnings; the rest are not shown");
        }
        return;
    }
    std::string text = diagnostic_text(stencil_file_name, kind, diagnostic_at(place, reason));
    text.pop_back(); // the sink ends the last line itself
    stencil_diagnostic_sink(text);
}

void to_messages(const std::string& text) {
    diagnostic_message(text);
}

} // namespace

void (*stencil_diagnostic_sink)(const std::string& text) = to_messages;

std::string printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) put_byte(out, static_cast<unsigned char>(c));
    return out;
}

Diagnostic diagnostic_at(const StencilPlace& place, std::string reason) {
    Diagnostic d{place, std::move(reason), false, {}, 0};
    std::uint64_t line_start = place.offset - (place.column - 1);
    bool cut_in_front = place.column - 1 > SHOWN_BEFORE + 20;
    std::uint64_t from = cut_in_front ? place.offset - SHOWN_BEFORE : line_start;
    std::string bytes = platform::stencil_bytes_at(from, SHOWN);
    std::size_t at = static_cast<std::size_t>(place.offset - from);
    // The place's own byte must be there, unless the place is behind the
    // last byte; where it is not, the line is gone (a pipe read on past it).
    const platform::InputStream& in = platform::stencil_stream;
    bool behind_the_end =
        in.ended && place.offset == in.offset + static_cast<std::uint64_t>(in.limit - in.buffer);
    if (bytes.size() < at || (bytes.size() == at && !behind_the_end)) return d;
    bool cut_behind = bytes.size() == SHOWN;
    // No line end stands between the line's start and the place; the first
    // one behind it ends the line.
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end != std::string::npos) {
        bytes.resize(end);
        cut_behind = false;
    }

    d.has_excerpt = true;
    if (cut_in_front) d.excerpt = "...";
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == at) d.caret = d.excerpt.size();
        if (i == bytes.size()) break;
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\t')
            d.excerpt.append(TAB_WIDTH - d.excerpt.size() % TAB_WIDTH, ' ');
        else
            put_byte(d.excerpt, c);
    }
    if (cut_behind) d.excerpt += "...";
    return d;
}

std::string diagnostic_text(std::string_view file, std::string_view kind, const Diagnostic& d) {
    std::string text(file);
    for (std::uint64_t number : {d.place.line, d.place.column}) {
        text += ':';
        text += std::to_string(number);
    }
    text += ": ";
    text.append(kind);
    text += ": ";
    text += d.reason;
    text += '\n';
    if (d.has_excerpt) {
        text += d.excerpt + "\n";
        text += std::string(d.caret, ' ') + "^\n";
    }
    return text;
}

void stencil_warning(const StencilPlace& place, const std::string& reason) {
    send("warning", place, reason);
}

void stencil_note(const StencilPlace& place, const std::string& reason) {
    send("note", place, reason);
}

void reset_stencil_warnings() {
    warnings_given = 0;
}

void warn_if_no_carriage_return() {
    StencilPlace first;
    if (!line_feeds_without_return(first)) return;
    stencil_warning(first, "this line ends in a line feed, and no line of the stencil ends in a "
                           "carriage return: every line counts as line 1, so line numbers will be "
                           "wrong; stencils use CR LF line ends");
}
