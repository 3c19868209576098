/*
 * Holds the fixed table that describes each kind of finding and gives it out in two ways: whole,
 * for a report that lists its rules, or one row at a time, looked up by id. The translator names
 * its rules by string literals of its own, and only equal spelling ties such an id to its row
 * here. Both functions hand out views into the same constant table, so nothing is copied, no state
 * changes, and calls may come in any order.
 */
#include "rules.hpp"

#include <algorithm>

namespace stencil {

namespace {

using base::Severity;

// The ids must stay unique, since the lookup stops at the first match and a second row of the same
// id would never be found. An id renamed here but not where the finding is raised no longer leads
// to its row. Limits in the texts, such as 1..230, are plain words: the translator checks against
// KEY_COUNT, so a change there has to be carried over by hand. A note goes out under the id of its
// warning, as with key-redefined, and needs no row.
constexpr Rule RULES[] = {
    {"empty-file", Severity::error, "The file is empty",
     "A stencil begins with a <0> line and a <DELAY=n> line; this file holds none."},
    {"header-zero", Severity::error, "The first line is no token whose number is 0",
     "A stencil begins with a token whose number is 0, such as <0>, on its first line."},
    {"missing-delay-line", Severity::error, "The stencil ends after its first line",
     "The <0> line is followed by a <DELAY=n> line that sets the default delay."},
    {"header-delay", Severity::error, "The second line is not <DELAY=n>",
     "The second line of a stencil is <DELAY=n>, the delay that <RDELAY> stands for."},
    {"missing-body", Severity::error, "The stencil has no body",
     "Behind the <DELAY=n> line, a stencil defines its keys; this one ends there."},
    {"unclosed-token", Severity::error, "The file ends inside a token",
     "A token opened with '<' is closed by the next '>'; the file, or a 0x1A or 0xFF byte, "
     "ends before one comes."},
    {"key-number-range", Severity::error, "A key number out of range 1..230",
     "A token that is no key name is a key number, and the touchpad has keys 1 to 230."},
    {"unknown-key-name", Severity::error, "An unknown key name",
     "A token's name is none of the key names or control words; the nearest name is offered "
     "where one is near enough."},
    {"raw-byte-zero", Severity::error, "A raw byte that reads as 0",
     "<OUT=n> sends the byte n, 1..255; 0 ends a raw run and cannot be sent, and a number "
     "that is no decimal one, or whose low eight bits are 0, reads as 0."},
    {"character", Severity::error, "A character that cannot stand in text",
     "Text is ASCII that the US keyboard types; '>', a TAB and control bytes are written as "
     "tokens (<>>, <TAB>) or cannot be typed at all."},
    {"image-too-large", Severity::error, "The stencil image would not fit",
     "A stencil image holds at most 32768 bytes."},
    {"swallowing-token", Severity::warning, "A token not closed on its line",
     "A token or comment that runs over a line end ends only at the first '>', and swallows "
     "the tokens in between."},
    {"no-carriage-return", Severity::warning, "Line feeds but no carriage return",
     "The screen counts lines by carriage returns; in a stencil with line feeds only, its "
     "error line number says 1 wherever the error is. Stencils use CR LF line ends."},
    {"end-byte", Severity::warning, "A 0x1A or 0xFF byte ends the stencil early",
     "The byte ends the stencil, and nothing behind it is read."},
    {"before-first-key", Severity::warning, "Text before the first key number",
     "No key types what stands between the header and the first key number."},
    {"capital-without-shift", Severity::warning, "A capital in text without Shift",
     "Letter case does not reach the image: a capital types its letter's key without Shift, "
     "which gives the small letter; write <SHIFT>a<SHIFT> for a capital."},
    {"keypad-key", Severity::warning, "A key of the numeric keypad",
     "<UP>, <DEL>, <HOME> and the like are keys of the numeric keypad, which type digits "
     "while Num Lock is on; the arrow and editing keys are <EUP>, <EDEL>, <EHOME>, ..."},
    {"number-wraps", Severity::warning, "A number that does not fit",
     "Only the low 16 bits of a key number or delay count, and the low eight bits of a raw "
     "byte."},
    {"delay-blank", Severity::warning, "A delay that reads as 0",
     "Only the first blank or '=' may stand between DELAY and its number; <DELAY = 300> "
     "reads as 0."},
    {"key-redefined", Severity::warning, "A key defined twice",
     "The later definition of a key wins; nothing reaches the earlier one any more."},
    {"repeat-not-closed", Severity::warning, "<RE-> without <-PEAT>",
     "Nothing marks where the repeat that <RE-> begins ends in its definition."},
    {"repeat-not-opened", Severity::warning, "<-PEAT> without <RE->",
     "Nothing marks where the repeat that <-PEAT> ends begins in its definition."},
    {"modifier-held", Severity::warning, "A modifier that may stay held",
     "The touchpad presses a modifier key at its first token and releases it at the next; "
     "given an odd number of times in a definition, it may stay held."},
};

} // namespace

// The span points at static storage and stays valid for the whole run; its order is that of the
// table.
std::span<const Rule> rules() {
    // The span takes its length from the array type, so a row added to the table is included
    // without a count to update.
    return RULES;
}

// A linear search by exact, case-sensitive text: "header-zero" stops at the second row, while
// "utf-8", which the translator gives for broken UTF-8, matches none and yields nullptr. Callers
// have to test the result before they use it.
const Rule* rule_of(std::string_view id) {
    const Rule* found = std::find_if(std::begin(RULES), std::end(RULES),
                                     [id](const Rule& rule) { return rule.id == id; });
    // The end position is one behind the last row and must not be dereferenced, so it is turned
    // into nullptr here.
    return found == std::end(RULES) ? nullptr : found;
}

} // namespace stencil
