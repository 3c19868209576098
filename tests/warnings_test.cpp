// What a translation teaches the stencil writer: each trap that translates,
// but most likely not as meant, gives a warning that says what happens and
// what to write instead; errors say what was written and why it fails.

#include "stencil/translation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string HEAD = "<0>\r\n<DELAY=20>\r\n";

// Joins every diagnostic, whatever its severity, in the order found. Comparing with "" therefore
// asks for no warnings as well as no errors.
std::string findings_of(const stencil::Result& result) {
    std::string text;
    for (const base::Diagnostic& d : result.diagnostics) text += diagnostic_text("s.tpd", d);
    return text;
}

TEST(Warnings, NameEachTrapWithWhatToWriteInstead) {
    // `line` and `column` are where the finding starts, both counted from 1: in "<1>Hello" the key
    // number takes columns 1 to 3, so the 'H' stands at 4. `says` need only be a part of the
    // reason.
    struct Case {
        std::string body;
        const char* rule;
        std::uint64_t line, column;
        std::string says;
    };
    // The wrapped numbers are remainders: 300 - 256 = 44 for a byte, 70000 - 65536 = 4464 for a
    // delay, and 4294967297 is one more than 32 bits hold. The literal with \xff is split because
    // a hex escape takes every hex digit that follows, so "cd" would become part of it.
    const std::vector<Case> cases = {
        {"<1>Hello", "capital-without-shift", 3, 4,
         "'H' types the H key without Shift, which gives 'h': letter case does not reach the "
         "image; for a capital write <SHIFT>h<SHIFT>"},
        {"hi\r\n<1>a", "before-first-key", 3, 1, "this stands before the first key number"},
        {"<ENTER><1>a", "before-first-key", 3, 1, "no key types it"},
        {"<1><UP>", "keypad-key", 3, 4,
         "<UP> is the keypad 8 key of the numeric keypad, which types its digit (or '.') while "
         "Num Lock is on; for the Up arrow key write <EUP>"},
        {"<1><del>", "keypad-key", 3, 4, "for the Delete key write <EDEL>"},
        {"<1><HOME><END>", "keypad-key", 3, 4, "for the Home key write <EHOME>"},
        {"<1><OUT=300>", "number-wraps", 3, 4,
         "<OUT=300>: 300 does not fit, and only its low eight bits count: the byte sent is 44"},
        {"<1><DELAY=70000>", "number-wraps", 3, 4, "the delay is 4464; write the number you mean"},
        {"<4294967297>a", "number-wraps", 3, 1, "<4294967297>: 4294967297 does not fit"},
        {"<1>ab\xff"
         "cd",
         "end-byte", 3, 6,
         "the byte 0xFF ends the stencil here, on line 3: 2 bytes behind it are not read"},
        {"<1>ab\x1a\r\n<2>x", "end-byte", 3, 6, "the byte 0x1A ends the stencil here"},
    };
    // Only the first diagnostic is compared, so a body may give more, but the warning under test
    // has to come first.
    for (const Case& c : cases) {
        stencil::Result result = stencil::translate_text(HEAD + c.body);
        EXPECT_EQ(result.status, base::STATUS_SUCCESS) << c.body;
        // front() on an empty vector is undefined, so this has to be an ASSERT. It leaves the
        // whole test, and the cases behind it do not run.
        ASSERT_FALSE(result.diagnostics.empty()) << c.body;
        const base::Diagnostic& d = result.diagnostics.front();
        EXPECT_EQ(d.severity, base::Severity::warning) << c.body;
        EXPECT_EQ(d.rule, c.rule) << c.body;
        EXPECT_EQ(d.place.line, c.line) << c.body;
        EXPECT_EQ(d.place.column, c.column) << c.body;
        EXPECT_NE(d.reason.find(c.says), std::string::npos) << c.body << ": " << d.reason;
    }
}

// The near misses of the traps: a capital while Shift is held, a remark before the first key, the
// largest byte and delay that still fit, and an end byte with nothing behind it.
TEST(Warnings, StayQuietWhereTheStencilSaysWhatItMeans) {
    for (const std::string& body :
         {std::string("<1><SHIFT>H<SHIFT>ello"), std::string("<REM notes first>\r\n<1>a"),
          std::string("<1><EUP><N8><OUT=255><DELAY=65535>"), std::string("<1>ab\x1a")}) {
        stencil::Result result = stencil::translate_text(HEAD + body);
        EXPECT_EQ(result.status, base::STATUS_SUCCESS) << body;
        EXPECT_EQ(findings_of(result), "") << body;
    }
}

TEST(Warnings, AreGivenOncePerTrapNotOncePerUse) {
    // The three expected warnings are one for the capitals A, B and C of key 1, one for all three
    // uses of <UP> across both keys, and one for the X of key 2.
    stencil::Result result = stencil::translate_text(HEAD + "<1>ABC<UP><UP>\r\n<2><UP>Xy");
    std::string text = findings_of(result);
    // A capital once a definition, a keypad name once a stencil.
    EXPECT_EQ(result.diagnostics.size(), 3u) << text;
}

TEST(Diagnostics, SuggestTheNearestKeyNameWhereOneIsNearEnough) {
    struct Case {
        std::string token;
        std::string reason;
    };
    // The whole reason is compared, so the last two cases also prove that no suggestion is added.
    // The name is reported in capitals however it was written: <shfit> gives 'SHFIT'.
    const std::vector<Case> cases = {
        {"<ENTR>", "unknown key name 'ENTR'; did you mean <ENTER>?"},
        {"<shfit>", "unknown key name 'SHFIT'; did you mean <SHIFT>?"},
        {"<F13>", "unknown key name 'F13'"}, // too short to guess
        {"<RETURN>", "unknown key name 'RETURN'"},
    };
    for (const Case& c : cases) {
        stencil::Result result = stencil::translate_text(HEAD + "<1>" + c.token);
        ASSERT_NE(result.error(), nullptr) << c.token;
        EXPECT_EQ(result.error()->reason, c.reason);
    }
}

TEST(Diagnostics, CountLinesAsAnEditorDoesWhileTheScreenCountsCarriageReturns) {
    stencil::Result result = stencil::translate_text("<0>\n<DELAY=20>\n<1>ab\n<2><FOO>");
    ASSERT_NE(result.error(), nullptr);
    EXPECT_EQ(result.error()->place.line, 4u);
    EXPECT_EQ(result.error()->place.column, 4u);
    EXPECT_EQ(result.error()->end.column, 9u); // behind the '>'
    EXPECT_EQ(result.screen_line, 1u);
}

TEST(Translation, IsAValueThatGivesTheSameResultEveryTime) {
    const std::string stencil = HEAD + "<1>ab<ENTER>\r\n<2><RE-><F7><-PEAT>\r\n<1>again";
    stencil::Result first = stencil::translate_text(stencil);
    stencil::translate_text(HEAD + "<1><FOO>"); // a failed one between them leaves nothing behind
    stencil::Result second = stencil::translate_text(stencil);
    EXPECT_EQ(first.image, second.image);
    EXPECT_EQ(findings_of(first), findings_of(second));
    ASSERT_EQ(first.definitions.size(), 3u);
    EXPECT_EQ(first.definitions[0].key, 1);
    EXPECT_EQ(first.definitions[1].begin.line, 4u);
    EXPECT_EQ(first.keys_defined(), 2u);
}

// The correction a message names, as edits: applied to the stencil, they
// give the text meant. Only an error's correction and the line ends are
// certain; a suggestion that would change what a key types is only offered.
TEST(Fixes, CarryTheOneCorrectionTheMessageNames) {
    // `certain` is compared even where `fixed` is empty, so a finding without a fix must also
    // report false.
    struct Case {
        std::string text;
        const char* rule;
        std::string fixed; // "" where no fix is offered
        bool certain;
    };
    // A finding may need several edits: the text with bare line feeds gets all three carriage
    // returns from one diagnostic. A fix may also write a value differently, as <OUT=0x1B> becomes
    // <OUT=27>, the same number in decimal.
    const std::vector<Case> cases = {
        {HEAD + "<1><ENTR>", "unknown-key-name", HEAD + "<1><ENTER>", true},
        {HEAD + "<1><entr>x", "unknown-key-name", HEAD + "<1><ENTER>x", true},
        {HEAD + "<1>a>b", "character", HEAD + "<1>a<>>b", true},
        {HEAD + "<1>a\tb", "character", HEAD + "<1>a<TAB>b", true},
        {HEAD + "<1><OUT=0x1B>", "raw-byte-zero", HEAD + "<1><OUT=27>", true},
        {"<0>\n<DELAY=20>\n<1>a\n", "no-carriage-return", "<0>\r\n<DELAY=20>\r\n<1>a\r\n", true},
        {"<0>\r\n <DELAY=20>\r\n<1>a", "header-delay", HEAD + "<1>a", true},
        {HEAD + "<1><UP>", "keypad-key", HEAD + "<1><EUP>", false},
        {HEAD + "<1>Hi", "capital-without-shift", HEAD + "<1><SHIFT>h<SHIFT>i", false},
        {HEAD + "<1>a<DELAY = 300>", "delay-blank", HEAD + "<1>a<DELAY=300>", false},
        // As near to <PGUP> as to <PGDN>: which one is meant cannot be told.
        {HEAD + "<1><PGDP>", "unknown-key-name", "", false},
        {HEAD + "<1><F13>", "unknown-key-name", "", false},
        {HEAD + "<1><OUT=0>", "raw-byte-zero", "", false},
    };
    for (const Case& c : cases) {
        stencil::Result result = stencil::translate_text(c.text);
        // Points into result.diagnostics, so it holds only while this round's result lives. If a
        // rule is reported more than once, the last finding wins.
        const base::Diagnostic* found = nullptr;
        for (const base::Diagnostic& d : result.diagnostics)
            if (d.rule == c.rule) found = &d;
        ASSERT_NE(found, nullptr) << c.text;
        EXPECT_EQ(found->fix_is_certain, c.certain) << c.text;
        if (c.fixed.empty()) {
            EXPECT_TRUE(found->fixes.empty()) << c.text;
            continue;
        }
        // The edits refer to positions in the original text, so they are applied to c.text.
        std::string fixed = base::apply_edits(c.text, found->fixes);
        EXPECT_EQ(fixed, c.fixed);
        // The fixed text may still have findings of other rules; only this one must be gone. The
        // loop binds to a data member, which keeps the temporary Result alive; with an accessor
        // returning a reference it would dangle before C++23.
        for (const base::Diagnostic& d : stencil::translate_text(fixed).diagnostics)
            EXPECT_NE(d.rule, c.rule) << "the fix leaves its finding behind: " << fixed;
    }
}

// Translates with all_errors set, so the translation goes on behind an error and collects the
// later ones too. The other options keep their defaults.
stencil::Result checked(const std::string& text) {
    stencil::Options options;
    options.all_errors = true;
    return stencil::translate_text(text, options);
}

// Leaves warnings out and keeps the order of the diagnostics. Each text starts with "s.tpd:" and
// the line number, which the test below uses to sort errors by line.
std::vector<std::string> errors_of(const stencil::Result& result) {
    std::vector<std::string> errors;
    for (const base::Diagnostic& d : result.diagnostics)
        if (d.severity == base::Severity::error) errors.push_back(diagnostic_text("s.tpd", d));
    return errors;
}

// Each error with the line that holds it; fixing the first of them leaves
// the others as they were, so none of them is the first one's consequence.
TEST(AllErrors, FixingTheFirstLeavesTheOthersUnchanged) {
    // Entry i lands on line i + 3 of the stencil. A line may hold more than one error, as <4> does
    // with its tab and <F13>, so errors are matched by line and not by index.
    const std::vector<std::string> lines = {"<1><ENTR>b",  "<2>a>b",       "<231>Hello<SHIFT>",
                                            "<3><OUT=0>x", "<4>a\tb<F13>", "<5><RE->x<-PEAT>",
                                            "<6><0>HI"};
    // The same lines with their errors corrected, in the same order and number, so that the lines
    // behind keep their places. An empty entry means the original line stays in every round and
    // whatever errors it has remain expected.
    const std::vector<std::string> clean = {"<1><ENTER>b", "<2>a<>>b",       "<7>Hello<SHIFT>",
                                            "<3><OUT=1>x", "<4>a<TAB>b<F1>", "",
                                            "<6><9>HI"};
    std::string text = HEAD;
    for (const std::string& line : lines) text += line + "\r\n";
    stencil::Result all = checked(text);
    EXPECT_EQ(all.status, base::STATUS_LINE_ERROR);
    std::vector<std::string> errors = errors_of(all);
    ASSERT_EQ(errors.size(), 7u) << findings_of(all);
    // What follows a key number that is none belongs to no key: no Shift
    // held, no capital.
    for (const base::Diagnostic& d : all.diagnostics)
        EXPECT_EQ(d.severity, base::Severity::error) << findings_of(all);
    for (std::size_t fixed = 1; fixed <= lines.size(); ++fixed) {
        std::string partly = HEAD;
        for (std::size_t i = 0; i < lines.size(); ++i)
            partly += (i < fixed && !clean[i].empty() ? clean[i] : lines[i]) + "\r\n";
        // Only errors are compared, because a correction can bring out warnings: once <231>
        // becomes <7>, its 'H' is a capital typed without Shift.
        std::vector<std::string> left = errors_of(checked(partly));
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i >= fixed || clean[i].empty()) {
                // Line i's errors as the full check gave them.
                for (const std::string& e : errors)
                    if (e.starts_with("s.tpd:" + std::to_string(i + 3) + ":"))
                        expected.push_back(e);
            }
        EXPECT_EQ(left, expected) << partly;
    }
}

TEST(AllErrors, ANormalTranslationStillStopsAtTheFirst) {
    // Both lines hold an error, but only the first is reported. It is also the last diagnostic,
    // and error() must point at that very element, not at a copy.
    stencil::Result first = stencil::translate_text(HEAD + "<1><ENTR>\r\n<2>a>b\r\n");
    ASSERT_EQ(errors_of(first).size(), 1u);
    EXPECT_EQ(&first.diagnostics.back(), first.error());
}

TEST(AllErrors, TheListStopsAtTheLimit) {
    std::string text = HEAD + "<1>";
    // Each bare '>' is an error of its own. The count has to stay above the default error_limit,
    // or the limit would not be what ends the list.
    for (int i = 0; i < 30; ++i) text += ">";
    stencil::Result result = checked(text);
    EXPECT_EQ(errors_of(result).size(), stencil::Options{}.error_limit);
    EXPECT_TRUE(result.error_limit_reached);
    // The first '>' closes the key number, which leaves two errors, too few to reach the limit.
    EXPECT_FALSE(checked(HEAD + "<1>>>").error_limit_reached);
}

} // namespace
