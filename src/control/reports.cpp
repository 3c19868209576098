/*
 * Builds two documents from one list of checked stencils, a plain JSON array and a SARIF log, each
 * returned as a string. Both walk the stencils in the order given, assemble json values and end in
 * `dump`, where the text is made. They share `rule_of` and `end_of`, so a finding has the same
 * rule and extent in both. The JSON form keeps byte columns; the SARIF form passes those of
 * findings and edits through `column_in_characters`, which needs the stencil's text.
 */
#include "reports.hpp"

#include "../base/numbers.hpp"
#include "../base/utf8.hpp"
#include "../stencil/rules.hpp"
#include "../stencil/translation.hpp"

#include <nlohmann/json.hpp>

#include <map>

namespace control {

using json = nlohmann::json;

namespace {

// File names are bytes; a report must be UTF-8, so a byte that is not
// becomes U+FFFD rather than making the whole report fail.
std::string dump(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// A finding without a rule goes under "stencil", so that neither document carries an empty rule
// id.
std::string rule_of(const base::Diagnostic& d) {
    return d.rule.empty() ? "stencil" : d.rule;
}

// Where a finding ends; one that was given no end ends where it begins.
const base::StencilPlace& end_of(const base::Diagnostic& d) {
    // Compared by line, then by column: a finding at 4:7 whose end is 1:1 ends at 4:7, while one
    // that ends at 5:2 keeps its end, though the column is smaller. The result refers into `d`,
    // which must outlive it.
    bool before =
        d.end.line < d.place.line || (d.end.line == d.place.line && d.end.column < d.place.column);
    return before ? d.place : d.end;
}

// A path as a relative URI reference: every byte outside the unreserved
// characters and '/' percent-encoded.
std::string uri_reference(std::string_view path) {
    std::string out;
    for (char c : path) {
        // Unsigned, so that a byte above 0x7F is encoded by its value and not as a negative
        // number. A space becomes %20, and a '%' in the name %25, which keeps the name
        // recoverable.
        auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~' || b == '/') {
            out += c;
        } else {
            out += '%' + base::hex(b, 2);
        }
    }
    return out;
}

json sarif_region(std::string_view text, const base::StencilPlace& begin,
                  const base::StencilPlace& end) {
    // A braced list of pairs that each begin with a string becomes a JSON object; where an array
    // is meant, the code has to say json::array. Each column is converted from its own place, so a
    // region over several lines is right at both ends.
    return {{"startLine", begin.line},
            {"startColumn", column_in_characters(text, begin)},
            {"endLine", end.line},
            {"endColumn", column_in_characters(text, end)}};
}

json sarif_location(const std::string& uri, std::string_view text, const base::Diagnostic& d) {
    return {{"physicalLocation",
             {{"artifactLocation", {{"uri", uri}}},
              {"region", sarif_region(text, d.place, end_of(d))}}}};
}

// Columns stay in bytes here, and a finding without fixes gives an empty array, not null.
json json_fixes(const base::Diagnostic& d) {
    json fixes = json::array();
    for (const base::Edit& edit : d.fixes)
        fixes.push_back({{"line", edit.begin.line},
                         {"column", edit.begin.column},
                         {"end_line", edit.end.line},
                         {"end_column", edit.end.column},
                         {"replacement", edit.replacement}});
    return fixes;
}

// A finding's fix as SARIF's one fix with its changes to the one artifact.
json sarif_fixes(const std::string& uri, std::string_view text, const base::Diagnostic& d) {
    // All edits go into one change of one fix, so they are applied together or not at all. SARIF
    // wants at least one replacement in a change, hence the caller asks only when there are fixes.
    json replacements = json::array();
    for (const base::Edit& edit : d.fixes)
        replacements.push_back({{"deletedRegion", sarif_region(text, edit.begin, edit.end)},
                                {"insertedContent", {{"text", edit.replacement}}}});
    json change = {{"artifactLocation", {{"uri", uri}}}, {"replacements", std::move(replacements)}};
    return json::array(
        {{{"description", {{"text", d.reason}}}, {"artifactChanges", json::array({change})}}});
}

// A rule as SARIF describes it; one without a row of its own is described
// by its id.
json sarif_rule(const std::string& id, base::Severity severity) {
    // `severity` counts only for a rule without a row. Such a rule is described once, so the first
    // finding that names it settles its default level; each result still states its own.
    const stencil::Rule* rule = stencil::rule_of(id);
    std::string short_text = rule ? std::string(rule->short_description) : id;
    std::string full_text = rule ? std::string(rule->full_description) : id;
    return {{"id", id},
            {"shortDescription", {{"text", short_text}}},
            {"fullDescription", {{"text", full_text}}},
            {"defaultConfiguration", {{"level", severity_name(rule ? rule->level : severity)}}}};
}

json notification(const std::string& uri, const char* level, const std::string& text) {
    return {{"level", level},
            {"message", {{"text", text}}},
            {"locations",
             json::array({{{"physicalLocation", {{"artifactLocation", {{"uri", uri}}}}}}})}};
}

} // namespace

std::uint64_t column_in_characters(std::string_view text, const base::StencilPlace& place) {
    // The line starts at offset - (column - 1). These tests keep that start from falling before
    // the text and the substr from running past it; an offset equal to the size is allowed, as a
    // finding may sit at the very end.
    if (place.column < 1 || place.offset < place.column - 1 || place.offset > text.size())
        return place.column;
    // With "é=1" as the text, the '1' has offset 3 and byte column 4; the three bytes before it
    // are two characters, so the result is 3.
    return 1 +
           base::utf8_characters(text.substr(place.offset - (place.column - 1), place.column - 1));
}

std::vector<std::string> cap_notices(const CheckedStencil& stencil) {
    std::vector<std::string> notices;
    // The limits named are those of a default Options; a check run with others would need them
    // passed in here.
    if (stencil.warnings_not_kept > 0)
        notices.push_back("more than " + std::to_string(stencil::Options{}.warning_limit) +
                          " warnings; the rest are not shown");
    if (stencil.error_limit_reached)
        notices.push_back("the check stops after " +
                          std::to_string(stencil::Options{}.error_limit) + " errors");
    return notices;
}

std::string json_report(const std::vector<CheckedStencil>& stencils) {
    json report = json::array();
    for (const CheckedStencil& stencil : stencils) {
        json diagnostics = json::array();
        for (const base::Diagnostic& d : stencil.diagnostics)
            diagnostics.push_back({{"severity", severity_name(d.severity)},
                                   {"line", d.place.line},
                                   {"column", d.place.column},
                                   {"end_line", end_of(d).line},
                                   {"end_column", end_of(d).column},
                                   {"rule", rule_of(d)},
                                   {"message", d.reason},
                                   {"fixes", json_fixes(d)}});
        report.push_back({{"file", stencil.file},
                          {"status", stencil.status},
                          {"diagnostics", std::move(diagnostics)}});
        // This and the members below are added only when they apply, so a reader of the JSON must
        // take a missing one as "none".
        if (!stencil.reason.empty()) report.back()["reason"] = stencil.reason;
        if (stencil.warnings_not_kept > 0)
            report.back()["warnings_not_shown"] = stencil.warnings_not_kept;
        if (stencil.error_limit_reached) report.back()["error_limit_reached"] = true;
        if (!stencil.fixed.empty()) {
            // The reference points into the last element of `report`, so nothing may be added to
            // `report` while it is in use.
            json& fixed = report.back()["fixed"] = json::array();
            for (const FixMade& fix : stencil.fixed)
                fixed.push_back({{"line", fix.line},
                                 {"column", fix.column},
                                 {"rule", fix.rule},
                                 {"change", fix.change}});
        }
    }
    return dump(report);
}

std::string sarif_report(const std::vector<CheckedStencil>& stencils, std::string_view version) {
    json rules = json::array();
    std::map<std::string, std::size_t> rule_index;
    json results = json::array();
    json notifications = json::array();
    bool successful = true;
    int exit_code = 0;
    // The index of the rule in the driver's rules, described there once:
    // every rule that a result or a notification names.
    const auto rule_at = [&](const std::string& rule, base::Severity severity) {
        // The size before the push is the new rule's index: the first rule gets 0, the next 1, and
        // a repeated one gets its old index back. `rules` must therefore only grow at its end, and
        // is moved away only after the last call.
        auto [it, added] = rule_index.try_emplace(rule, rules.size());
        if (added) rules.push_back(sarif_rule(rule, severity));
        return it->second;
    };
    for (const CheckedStencil& stencil : stencils) {
        std::string uri = uri_reference(stencil.file);
        // The highest status stands for the whole run: 0, 2 and 1 give 2.
        exit_code = std::max<int>(exit_code, stencil.status);
        // A stencil that could not be read is no clean one: the run failed.
        if (!stencil.reason.empty()) {
            successful = false;
            notifications.push_back(notification(uri, "error", stencil.reason));
        }
        for (const std::string& notice : cap_notices(stencil))
            notifications.push_back(notification(uri, "note", notice));
        // What --fix changed in the file is no finding any more: the run
        // says it did it, where, and under which rule.
        for (const FixMade& fix : stencil.fixed) {
            json note = notification(uri, "note", "fixed: " + fix.change);
            // The region is added to the location that `notification` made with the file alone. It
            // takes `character`, not the byte `column`, to agree with the columnKind declared
            // below.
            note["locations"][0]["physicalLocation"]["region"] = {{"startLine", fix.line},
                                                                  {"startColumn", fix.character}};
            // The warning level is used only if the rule has no row and was not described before.
            note["associatedRule"] = {{"id", fix.rule},
                                      {"index", rule_at(fix.rule, base::Severity::warning)}};
            notifications.push_back(std::move(note));
        }
        // Reset for each stencil, so that a note never attaches to a result of the file before. A
        // note that comes first in its stencil becomes a result of its own.
        bool has_result = false; // a note may belong to the result before it
        for (const base::Diagnostic& d : stencil.diagnostics) {
            if (d.severity == base::Severity::note && has_result) {
                json& related = results.back()["relatedLocations"];
                json location = sarif_location(uri, stencil.text, d);
                // The member is null until the first push_back turns it into an array, so the ids
                // run 0, 1, 2 within one result.
                location["id"] = related.is_array() ? related.size() : 0;
                location["message"] = {{"text", d.reason}};
                related.push_back(std::move(location));
                continue;
            }
            std::string rule = rule_of(d);
            results.push_back({{"ruleId", rule},
                               {"ruleIndex", rule_at(rule, d.severity)},
                               {"level", severity_name(d.severity)},
                               {"message", {{"text", d.reason}}},
                               {"locations", json::array({sarif_location(uri, stencil.text, d)})}});
            if (!d.fixes.empty()) results.back()["fixes"] = sarif_fixes(uri, stencil.text, d);
            has_result = true;
        }
    }
    json driver = {
        {"name", "tkldr"}, {"version", std::string(version)}, {"rules", std::move(rules)}};
    json invocation = {{"executionSuccessful", successful},
                       {"exitCode", exit_code},
                       {"toolExecutionNotifications", std::move(notifications)}};
    // The columnKind must match how `column_in_characters` counts, or viewers would mark the wrong
    // span on lines with characters beyond ASCII.
    json run = {{"tool", {{"driver", std::move(driver)}}},
                {"columnKind", "unicodeCodePoints"},
                {"invocations", json::array({std::move(invocation)})},
                {"results", std::move(results)}};
    json report = {
        {"$schema", SARIF_SCHEMA}, {"version", "2.1.0"}, {"runs", json::array({std::move(run)})}};
    return dump(report);
}

} // namespace control
