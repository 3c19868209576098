#include "diagnostic.hpp"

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
    return "error";
}

std::string printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            out.push_back(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", byte);
            out += hex;
        }
    }
    return out;
}

std::string diagnostic_text(std::string_view file, const Diagnostic& d) {
    std::string text(file);
    for (std::uint64_t number : {d.place.line, d.place.column}) {
        text += ':';
        text += std::to_string(number);
    }
    text += ": ";
    text += severity_name(d.severity);
    text += ": ";
    text += d.reason;
    text += '\n';
    if (d.has_excerpt) {
        text += d.excerpt;
        text += '\n';
        text.append(d.caret, ' ');
        text += "^\n";
    }
    return text;
}

} // namespace base
