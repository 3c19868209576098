// Which keyboard layout a run types its stencils' text on, and what a
// layout name is. Every way in (the command line, the environment, an
// editor's settings) goes through layout_in_force.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The environment variable that names a layout where no option does.
inline constexpr const char* LAYOUT_VARIABLE = "TKLDR_LAYOUT";

// A layout and where it was named, for the messages: "--layout",
// "TKLDR_LAYOUT", "the editor's settings".
struct LayoutChoice {
    std::string name;
    std::string from;
};

// The first of: what an editor configured (the language server's settings),
// the --layout option, TKLDR_LAYOUT from the environment; an empty one
// counts as none. Nothing where none is given: the built-in US tables.
std::optional<LayoutChoice> layout_in_force(const std::optional<std::string>& editor_setting,
                                            const std::optional<std::string>& option);

// "de(nodeadkeys)" as the layout "de" and the variant "nodeadkeys".
struct LayoutName {
    std::string layout;
    std::string variant;
};
// The name read, or nothing for a text that is no layout name: letters,
// digits, '_', '-' and '+', with a variant in parentheses behind.
std::optional<LayoutName> parse_layout_name(std::string_view name);

} // namespace platform
