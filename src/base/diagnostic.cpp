/*
 * Turns findings into compiler-style text, puts them in source order and applies the edits of
 * their fixes. diagnostic_text builds on severity_name and uses printable to decide whether a fix
 * can be shown. The functions share no state and can be called in any order.
 */
#include "diagnostic.hpp"

#include "numbers.hpp"

#include <algorithm>
#include <cstdio>

namespace base {

const char* severity_name(Severity severity) {
    switch (severity) {
    case Severity::error:
        return "error";
    case Severity::warning:
        return "warning";
    case Severity::note:
        return "note";
    }
    // Reached only by a value outside the enumerators, which is then reported as an error.
    return "error";
}

std::string printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            out.push_back(c);
        } else {
            // One byte becomes several characters here, a tab for instance <09>, so columns in the
            // result no longer match byte positions in the input.
            out += "<" + hex(byte, 2) + ">";
        }
    }
    return out;
}

std::string diagnostic_text(std::string_view file, const Diagnostic& d, bool with_fix) {
    std::string text(file);
    for (std::uint64_t number : {d.place.line, d.place.column}) {
        text += ':';
        text += std::to_string(number);
    }
    text += ": ";
    text += severity_name(d.severity);
    text += ": ";
    text += d.reason;
    if (d.strict) text += " [strict]";
    text += '\n';
    if (d.has_excerpt) {
        text += d.excerpt;
        text += '\n';
        text.append(d.caret, ' ');
        text += "^\n";
        if (with_fix && d.fixes.size() == 1) {
            const Edit& edit = d.fixes.front();
            // The replacement is shown only if it starts at the caret and printable() leaves it
            // unchanged; deletions and line-end changes get no extra line.
            bool shown = edit.begin.offset == d.place.offset && !edit.replacement.empty() &&
                         printable(edit.replacement) == edit.replacement;
            if (shown) {
                text.append(d.caret, ' ');
                text += edit.replacement;
                text += '\n';
            }
        }
    }
    return text;
}

void sort_by_place(std::vector<Diagnostic>& diagnostics) {
    // Each finding with its notes as one group, ordered by the finding's place.
    std::vector<std::pair<std::size_t, std::size_t>> groups; // [begin, end) of each
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        // A note extends the group before it, so error, note, warning become [0,2) and [2,3). A
        // note that comes first has no finding to join and forms its own group.
        if (diagnostics[i].severity == Severity::note && !groups.empty())
            groups.back().second = i + 1;
        else
            groups.push_back({i, i + 1});
    }
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        const StencilPlace& x = diagnostics[a.first].place;
        const StencilPlace& y = diagnostics[b.first].place;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    // The groups cover each index exactly once, so every finding is moved once and none is lost.
    std::vector<Diagnostic> sorted;
    sorted.reserve(diagnostics.size());
    for (auto [begin, end] : groups)
        for (std::size_t i = begin; i < end; ++i) sorted.push_back(std::move(diagnostics[i]));
    diagnostics = std::move(sorted);
}

std::string apply_edits(std::string_view text, std::vector<Edit> edits) {
    // In "abcd", inserting at 3 before replacing [0,1) leaves offset 0 valid; the other way round,
    // a longer replacement would shift the insertion point.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.begin.offset > b.begin.offset; });
    std::string out(text);
    for (const Edit& edit : edits) {
        // Offsets beyond the text are cut to its end, and an end before its begin turns the edit
        // into an insertion, so replace() never gets a position out of range.
        auto from =
            static_cast<std::size_t>(std::min<std::uint64_t>(edit.begin.offset, out.size()));
        auto to = static_cast<std::size_t>(std::min<std::uint64_t>(edit.end.offset, out.size()));
        if (to < from) to = from;
        out.replace(from, to - from, edit.replacement);
    }
    return out;
}

} // namespace base
