// The kinds of finding, one row each: the rule id that a diagnostic
// carries, its level, and what it is about in a line and in a paragraph,
// for the reports that describe their rules (SARIF).
#pragma once

#include "../base/diagnostic.hpp"

#include <span>
#include <string_view>

namespace stencil {

struct Rule {
    std::string_view id;
    base::Severity level;
    std::string_view short_description;
    std::string_view full_description;
};

std::span<const Rule> rules();

// The row of `id`, or nullptr for a rule that has none.
const Rule* rule_of(std::string_view id);

} // namespace stencil
