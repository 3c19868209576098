/*
 * Picks the layout name that takes precedence, together with its source, and separately splits a
 * name into layout and variant. Picking does not check the name's form; only the parse does.
 */
#include "layout_choice.hpp"

#include <cstdlib>

namespace platform {

namespace {

bool name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '+';
}

bool plain_name(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!name_character(c)) return false;
    return true;
}

} // namespace

std::optional<LayoutChoice> layout_in_force(const std::optional<std::string>& editor_setting,
                                            const std::optional<std::string>& option) {
    if (editor_setting && !editor_setting->empty())
        return LayoutChoice{*editor_setting, "the editor's settings"};
    if (option && !option->empty()) return LayoutChoice{*option, "--layout"};
    const char* environment = std::getenv(LAYOUT_VARIABLE);
    if (environment != nullptr && *environment != '\0')
        return LayoutChoice{environment, LAYOUT_VARIABLE};
    return std::nullopt;
}

std::optional<LayoutName> parse_layout_name(std::string_view name) {
    LayoutName parsed;
    std::size_t open = name.find('(');
    // Without a parenthesis `open` is npos, and substr then takes the whole name.
    parsed.layout = name.substr(0, open);
    if (open != std::string_view::npos) {
        if (!name.ends_with(')')) return std::nullopt;
        // For "de(nodeadkeys)", open is 2 and the size 14: 10 characters from index 3. "de()"
        // gives an empty variant, which plain_name refuses, as it does the inner parentheses of
        // "de(a)(b)".
        parsed.variant = name.substr(open + 1, name.size() - open - 2);
        if (!plain_name(parsed.variant)) return std::nullopt;
    }
    if (!plain_name(parsed.layout)) return std::nullopt;
    return parsed;
}

} // namespace platform
