// The check's reports for other programs: one JSON array for all stencils,
// and SARIF with a rule for each kind of finding.
#include "control/reports.hpp"
#include "stencil/rules.hpp"
#include "stencil/translation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using json = nlohmann::json;

namespace {

// Checks the JSON and SARIF reports by parsing them back and comparing members, so spacing and
// member order do not matter. The input is either built by hand, through finding and
// three_stencils, or comes from the real translator, which shows that its findings fit the report
// writers. In the stencils built here status 0 goes with no error, 2 with an error and 1 with a
// file that could not be opened. The last test leaves the reports and holds the translator's
// findings against the table of rules that describes them.
base::Diagnostic finding(base::Severity severity, std::uint64_t line, std::uint64_t column,
                         std::uint64_t end_column, std::string rule, std::string reason) {
    base::Diagnostic d;
    d.severity = severity;
    // Both places lie on one line and the end column is the one behind the last character: the
    // five characters of <FOO> from column 4 end at 9. The offset stays 0, since the expected
    // reports hold lines and columns only.
    d.place = {line, column, 0};
    d.end = {line, end_column, 0};
    d.rule = std::move(rule);
    d.reason = std::move(reason);
    return d;
}

// A good stencil, a bad one and one with a warning and its note.
std::vector<control::CheckedStencil> three_stencils() {
    // The tests pick stencils and findings by index, so the order counts. The note has to follow
    // its warning directly, as the SARIF test expects it to be attached there, and it shares the
    // warning's rule, which makes three rules for four findings.
    return {
        {"good.tpd", 0, {}},
        {"bad dir/bad.tpd",
         2,
         {finding(base::Severity::error, 4, 4, 9, "unknown-key-name", "unknown key name 'FOO'")}},
        {"warn.tpd",
         0,
         {finding(base::Severity::warning, 5, 1, 4, "redefined-key", "key 1 is defined again"),
          finding(base::Severity::note, 3, 1, 4, "redefined-key",
                  "the earlier definition of key 1 is here"),
          finding(base::Severity::warning, 6, 2, 3, "capital-without-shift",
                  "'H' types a lower-case h")}},
    };
}

// The report is an array with the stencils in the order given, and a stencil without findings
// still has its object.
TEST(Reports, JsonHasOneObjectForEachStencilWithEveryFinding) {
    json report = json::parse(control::json_report(three_stencils()));
    ASSERT_TRUE(report.is_array());
    ASSERT_EQ(report.size(), 3u);
    // Comparing the whole object also proves what is absent: a good stencil has no further
    // members, such as a reason or a list of changes.
    EXPECT_EQ(report[0],
              json({{"file", "good.tpd"}, {"status", 0}, {"diagnostics", json::array()}}));
    EXPECT_EQ(report[1]["status"], 2);
    // The empty list of fixes is expected too, so a reader of the report can rely on the member
    // being there.
    EXPECT_EQ(report[1]["diagnostics"][0], json({{"severity", "error"},
                                                 {"line", 4},
                                                 {"column", 4},
                                                 {"end_line", 4},
                                                 {"end_column", 9},
                                                 {"rule", "unknown-key-name"},
                                                 {"message", "unknown key name 'FOO'"},
                                                 {"fixes", json::array()}}));
    const json& warn = report[2]["diagnostics"];
    // This has to be an ASSERT: warn is const, and nlohmann's const operator[] does not check an
    // index past the end. The count is three because a note is an entry of its own here, unlike in
    // SARIF.
    ASSERT_EQ(warn.size(), 3u);
    EXPECT_EQ(warn[0]["severity"], "warning");
    EXPECT_EQ(warn[1]["severity"], "note");
    EXPECT_EQ(warn[1]["line"], 3);
    // No stencils at all give an empty array, not null.
    EXPECT_EQ(json::parse(control::json_report({})), json::array());
}

// SARIF keeps the rules in one list under the driver, and each result points into it by number and
// by name.
TEST(Reports, SarifNamesTheToolAndARuleForEachKindOfFinding) {
    json sarif = json::parse(control::sarif_report(three_stencils(), "1.2.3"));
    EXPECT_EQ(sarif["version"], "2.1.0");
    ASSERT_EQ(sarif["runs"].size(), 1u);
    const json& run = sarif["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "tkldr");
    EXPECT_EQ(run["tool"]["driver"]["version"], "1.2.3");
    const json& rules = run["tool"]["driver"]["rules"];
    ASSERT_EQ(rules.size(), 3u);
    const json& results = run["results"];
    // The note rides on its warning: three results for four findings.
    ASSERT_EQ(results.size(), 3u);
    // The index and the id of a result must name the same rule; a rule list put in another order
    // without renumbering would fail here.
    for (const json& result : results) {
        std::size_t index = result["ruleIndex"];
        ASSERT_LT(index, rules.size());
        EXPECT_EQ(rules[index]["id"], result["ruleId"]);
    }
    EXPECT_EQ(results[0]["level"], "error");
    const json& location = results[0]["locations"][0]["physicalLocation"];
    // The file name becomes a uri: the space is percent-encoded while the slash between directory
    // and file stays.
    EXPECT_EQ(location["artifactLocation"]["uri"], "bad%20dir/bad.tpd");
    // The end column is passed on unchanged, as SARIF too counts it as the one behind the region.
    EXPECT_EQ(location["region"],
              json({{"startLine", 4}, {"startColumn", 4}, {"endLine", 4}, {"endColumn", 9}}));
    EXPECT_EQ(results[1]["level"], "warning");
    ASSERT_EQ(results[1]["relatedLocations"].size(), 1u);
    EXPECT_EQ(results[1]["relatedLocations"][0]["message"]["text"],
              "the earlier definition of key 1 is here");
    EXPECT_EQ(results[1]["relatedLocations"][0]["physicalLocation"]["region"]["startLine"], 3);
    // The third result is the fourth finding, because the note before it took no place of its own.
    EXPECT_EQ(results[2]["ruleId"], "capital-without-shift");
}

// The byte E9 alone is no UTF-8, and a JSON text cannot hold it as it is. That both reports parse
// is half of the test; the other half is what each puts in its place.
TEST(Reports, AFileNameThatIsNoUtf8StillMakesAReport) {
    std::vector<control::CheckedStencil> stencils = {{"caf\xe9.tpd", 0, {}}};
    json report = json::parse(control::json_report(stencils));
    // The JSON report puts U+FFFD, the bytes EF BF BD, in place of the bad byte, so the exact name
    // is lost here.
    EXPECT_EQ(report[0]["file"], "caf\xef\xbf\xbd.tpd");
    // The uri keeps the byte as %E9, so the name can still be recovered. The stencil needs a
    // finding, since the uri is read from the location of a result.
    json sarif = json::parse(control::sarif_report(
        {{"caf\xe9.tpd", 2, {finding(base::Severity::error, 1, 1, 2, "x", "y")}}}, "1"));
    EXPECT_EQ(sarif["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]
                   ["uri"],
              "caf%E9.tpd");
}

TEST(Reports, TheTranslationsFindingsReachBothForms) {
    // Turns a text into the report's input by the real translator, with status and findings taken
    // over as they are.
    auto checked = [](std::string file, std::string_view text) {
        stencil::Result result = stencil::translate_text(text);
        return control::CheckedStencil{std::move(file), result.status, result.diagnostics};
    };
    std::vector<control::CheckedStencil> stencils = {
        checked("good.tpd", "<0>\r\n<DELAY=20>\r\n<1>a\r\n"),
        checked("bad.tpd", "<0>\r\n<DELAY=20>\r\n<1>a\r\n<2><FOO>\r\n"),
        checked("warn.tpd", "<0>\r\n<DELAY=20>\r\n<1>a\r\n<1>b\r\n"),
    };
    json report = json::parse(control::json_report(stencils));
    EXPECT_EQ(report[0]["diagnostics"], json::array());
    EXPECT_EQ(report[1]["status"], 2);
    EXPECT_EQ(report[1]["diagnostics"][0]["line"], 4);
    EXPECT_EQ(report[1]["diagnostics"][0]["column"], 4);
    EXPECT_EQ(report[1]["diagnostics"][0]["end_column"], 9);
    EXPECT_EQ(report[2]["status"], 0);
    ASSERT_EQ(report[2]["diagnostics"].size(), 2u);
    EXPECT_EQ(report[2]["diagnostics"][1]["severity"], "note");

    // The run is copied out by value, because the parsed document is a temporary that ends with
    // this statement.
    json run = json::parse(control::sarif_report(stencils, "1.0.0"))["runs"][0];
    std::vector<std::string> rules;
    for (const json& rule : run["tool"]["driver"]["rules"]) rules.push_back(rule["id"]);
    // The rules stand in the order in which findings first use them: bad.tpd brings the first,
    // warn.tpd the second, and good.tpd none.
    EXPECT_EQ(rules, (std::vector<std::string>{"unknown-key-name", "key-redefined"}));
    ASSERT_EQ(run["results"].size(), 2u);
    EXPECT_EQ(run["results"][1]["relatedLocations"][0]["physicalLocation"]["region"]["startLine"],
              3);
}

// The misspelt <ENTR> makes the translator offer a fix, and both reports must give the same range
// and replacement for it.
TEST(Reports, BothFormsCarryTheFixes) {
    stencil::Result result = stencil::translate_text("<0>\r\n<DELAY=20>\r\n<1><ENTR>\r\n");
    std::vector<control::CheckedStencil> stencils = {{"s.tpd", result.status, result.diagnostics}};
    json fixes = json::parse(control::json_report(stencils))[0]["diagnostics"][0]["fixes"];
    // <ENTR> is six characters long and starts behind <1>, so it covers columns 4 to 10, the end
    // not included.
    EXPECT_EQ(fixes, json::parse(R"([{"line": 3, "column": 4, "end_line": 3, "end_column": 10,
                                      "replacement": "<ENTER>"}])"));
    json fix =
        json::parse(control::sarif_report(stencils, "1"))["runs"][0]["results"][0]["fixes"][0];
    const json& change = fix["artifactChanges"][0];
    EXPECT_EQ(change["artifactLocation"]["uri"], "s.tpd");
    // SARIF states the same edit as a region to delete and a text to insert; the file is named
    // once for the change, outside the replacements.
    EXPECT_EQ(change["replacements"], json::parse(R"([{
        "deletedRegion": {"startLine": 3, "startColumn": 4, "endLine": 3, "endColumn": 10},
        "insertedContent": {"text": "<ENTER>"}}])"));
}

// What code scanning needs to tell a clean run from one that failed: the
// schema, described rules, the invocation and its notifications.
TEST(Reports, SarifDescribesItsRulesAndTheInvocation) {
    std::vector<control::CheckedStencil> stencils = three_stencils();
    // The fourth member is the reason why the file was not checked; it comes back as a
    // notification of level error, not as a result.
    stencils.push_back({"gone.tpd", 1, {}, "cannot open gone.tpd: No such file or directory"});
    // The count only has to be above zero for the notification; its sentence, checked below, names
    // the cap of 100 and not this 3.
    stencils[2].warnings_not_kept = 3;
    stencils[2].fixed = {{3, 4, "unknown-key-name", "'<ENTR>' is now '<ENTER>'", 4}};
    json sarif = json::parse(control::sarif_report(stencils, "1"));
    EXPECT_EQ(sarif["$schema"], control::SARIF_SCHEMA);
    const json& run = sarif["runs"][0];
    for (const json& rule : run["tool"]["driver"]["rules"]) {
        EXPECT_FALSE(rule["shortDescription"]["text"].get<std::string>().empty()) << rule;
        EXPECT_FALSE(rule["fullDescription"]["text"].get<std::string>().empty()) << rule;
    }
    // Rule 0 is unknown-key-name, since bad.tpd is the first stencil with a finding, and its level
    // is that of the error.
    EXPECT_EQ(run["tool"]["driver"]["rules"][0]["defaultConfiguration"]["level"], "error");
    EXPECT_EQ(run["tool"]["driver"]["rules"][0]["shortDescription"]["text"], "An unknown key name");
    const json& invocation = run["invocations"][0];
    EXPECT_EQ(invocation["executionSuccessful"], false);
    // The statuses are 0, 2, 0 and 1, so the expected code is the highest of them and not that of
    // the last stencil.
    EXPECT_EQ(invocation["exitCode"], 2);
    const json& notes = invocation["toolExecutionNotifications"];
    // Three notifications in the order of the stencils: two from warn.tpd, for the warnings left
    // out and for the change made, then one from gone.tpd. Findings are not repeated among them.
    ASSERT_EQ(notes.size(), 3u) << notes;
    EXPECT_EQ(notes[0]["level"], "note");
    EXPECT_EQ(notes[0]["message"]["text"], "more than 100 warnings; the rest are not shown");
    EXPECT_EQ(notes[1]["message"]["text"], "fixed: '<ENTR>' is now '<ENTER>'");
    EXPECT_EQ(notes[1]["associatedRule"]["id"], "unknown-key-name");
    // A change is reported by its start alone, so the region has no end members.
    EXPECT_EQ(notes[1]["locations"][0]["physicalLocation"]["region"],
              json::parse(R"({"startLine": 3, "startColumn": 4})"));
    EXPECT_EQ(notes[2]["level"], "error");
    EXPECT_EQ(notes[2]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "gone.tpd");

    // A stencil that --fix left without findings: the rule of each change is
    // described all the same, where the note's index points.
    control::CheckedStencil fixed{"fixed.tpd", 0, {}};
    fixed.fixed = {{1, 4, "no-carriage-return", "3 line ends are now CR LF"}};
    const json fixed_run = json::parse(control::sarif_report({fixed}, "1"))["runs"][0];
    const json& reference = fixed_run["invocations"][0]["toolExecutionNotifications"][0];
    // The index is read from a const object below, where the member must exist, so the test stops
    // here if it is absent.
    ASSERT_TRUE(reference["associatedRule"].contains("index")) << reference;
    const json& described = fixed_run["tool"]["driver"]["rules"]
                                     [reference["associatedRule"]["index"].get<std::size_t>()];
    EXPECT_EQ(described["id"], "no-carriage-return");
    EXPECT_FALSE(described["shortDescription"]["text"].get<std::string>().empty());

    // A clean run still carries its list of notifications, as an empty array.
    json clean =
        json::parse(control::sarif_report({{"good.tpd", 0, {}}}, "1"))["runs"][0]["invocations"][0];
    EXPECT_EQ(clean["executionSuccessful"], true);
    EXPECT_EQ(clean["toolExecutionNotifications"], json::array());
}

// These members appear only when there is something to say, so the test checks both their values
// and their absence.
TEST(Reports, JsonSaysWhyAStencilWasNotCheckedAndWhatTheCapsLeftOut) {
    control::CheckedStencil capped{"many.tpd", 2, {}};
    capped.warnings_not_kept = 7;
    capped.error_limit_reached = true;
    capped.fixed = {{3, 4, "unknown-key-name", "'<ENTR>' is now '<ENTER>'"}};
    json report = json::parse(control::json_report(
        {{"gone.tpd", 1, {}, "cannot open gone.tpd: No such file or directory"}, capped}));
    EXPECT_EQ(report[0]["reason"], "cannot open gone.tpd: No such file or directory");
    // Unlike the SARIF sentence, the JSON report gives the number of warnings left out.
    EXPECT_EQ(report[1]["warnings_not_shown"], 7);
    EXPECT_EQ(report[1]["error_limit_reached"], true);
    EXPECT_EQ(report[1]["fixed"],
              json::parse(R"([{"line": 3, "column": 4, "rule": "unknown-key-name",
                                                   "change": "'<ENTR>' is now '<ENTER>'"}])"));
    // Members that do not apply are left out, not written as null or as an empty list.
    EXPECT_FALSE(report[0].contains("fixed"));
    EXPECT_FALSE(report[1].contains("reason"));
}

// Every kind of finding the translator gives has its row among the rules.
TEST(Reports, EveryRuleHasItsDescription) {
    // The two opening lines shared by most cases, so that what follows them brings the finding;
    // the cases without it are about the opening itself, the line ends or the missing rest.
    const std::string head = "<0>\r\n<DELAY=20>\r\n";
    const std::vector<std::string> stencils = {"",
                                               "12>",
                                               "<0>",
                                               "<0>\r\n<X>\r\n",
                                               "<0>\r\n<DELAY=2>",
                                               "<0",
                                               head + "<1><231>",
                                               head + "<1><FOO>",
                                               head + "<1><OUT=0>",
                                               head + "<1>>",
                                               head + "<1><REM a\r\n<2>b>",
                                               "<0>\n<DELAY=2>\n<1>a",
                                               head + "<1>a\x1A\r\nb",
                                               head + "x<1>",
                                               head + "<1>A",
                                               head + "<1><UP>",
                                               head + "<1><OUT=300>",
                                               head + "<1><DELAY = 3>",
                                               head + "<1>a<1>b",
                                               head + "<1><RE->",
                                               head + "<1><-PEAT>",
                                               head + "<1><SHIFT>"};
    // The set holds views and no text of its own, so it is filled with ids from the rule table and
    // not from the findings, which are gone after each pass.
    std::set<std::string_view> met;
    for (const std::string& text : stencils)
        for (const base::Diagnostic& d : stencil::translate_text(text).diagnostics) {
            EXPECT_NE(stencil::rule_of(d.rule), nullptr) << d.rule;
            // EXPECT_NE does not end the test, so a missing rule is caught again here before its
            // id is read.
            met.insert(stencil::rule_of(d.rule) ? stencil::rule_of(d.rule)->id : "");
        }
    // This case depends on length, not on form: 40000 letters on one key. It must stay long enough
    // to be refused, because the error is dereferenced at once.
    std::string big = head + "<1>";
    for (int i = 0; i < 40000; ++i) big += "a";
    met.insert(stencil::rule_of(stencil::translate_text(big).error()->rule)->id);
    // The opposite direction: a rule added to the table needs a stencil above that brings it out,
    // or this fails.
    for (const stencil::Rule& rule : stencil::rules())
        EXPECT_TRUE(met.contains(rule.id)) << "no stencil gives " << rule.id;
}

} // namespace
