/*
 * Turns the words of the command line into a filled-in Run or a worded refusal, and writes the
 * text of --help from the same table of options. parse_command_line builds getopt_long's tables
 * from the rows, lets the row of each option found write its value into the Run, and gathers the
 * options seen as bits. Those bits choose the mode, whose row then decides which options may stand
 * together and how the operands are read. The order is fixed: options first, then the mode, then
 * the check of the options against it, then the operands, since the last two steps read run.mode.
 * The first refusal ends the parse and is handed back in CommandLine, not printed.
 */
#include "options.hpp"

#include "../base/numbers.hpp"

#include "../base/edit_distance.hpp"
#include "../base/status.hpp"
#include "../platform/keyboard_line/line_emulator.hpp"
#include "../platform/layout_choice.hpp"
#include "modes.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <getopt.h>
#include <map>

namespace control {

namespace {

// Whether an option carries a value. parse_command_line turns it into getopt's has_arg and the
// colons of the short options, usage_text into "FILE" or "[PORT]" behind the name.
enum class Value { none, required, optional };

// Applies an option's value to the run; gives what is wrong with it, or "".
using Apply = std::string (*)(const std::string& value, Run& run);

// One option in all its uses: parsing, refusals and --help read the same row, so they cannot drift
// apart. The table is constexpr, so a row holds plain pointers to literals and no std::string.
struct OptionRow {
    // Names the option's bit in an OptionSet. The bit comes from the id and not from the row's
    // place, so rows may be reordered for --help without changing what a mode takes.
    Option id;
    const char* name;
    char short_name; // 0: long form only
    Value value;
    const char* value_name; // as --help shows it
    const char* help;       // lines of --help, split at '\n'
    const char* is_for;     // for a refusal: "--trace ... is for IS_FOR"
    // A plain function pointer, so the lambdas in the table can capture nothing and reach the run
    // through their argument. Where one does nothing, as for --check or --undo, the option works
    // through its bit in the set of options seen.
    Apply apply;
};

// A key number as a stencil writes one: 1 to 230 in decimal digits.
bool key_number(const std::string& text, unsigned& key) {
    base::Decimal n = base::read_decimal(text);
    // Digits alone: no white space, no sign, nothing behind.
    if (text.empty() || text.size() > 3 || n.digits != text.size()) return false;
    // Three digits still reach up to 999, so the range needs its own test: "231" passes the line
    // above and is refused here, as is "0".
    if (n.magnitude < 1 || n.magnitude > 230) return false;
    // Written on success alone; after a refusal the caller's variable keeps the value it had.
    key = static_cast<unsigned>(n.magnitude);
    return true;
}

// The order is that of Link::Kind: --link turns the index of the kind found here into the enum
// value, so a new kind has to take the same place in both.
constexpr std::string_view LINK_KINDS[] = {"emulator", "evdev", "serio"};

// Every option of the tool, in the order --help lists them. A new option is
// one row here, and a bit in the rows of the modes that take it.
constexpr OptionRow OPTIONS[] = {
    {Option::check, "check", 0, Value::none, "",
     "translate only: no screen, no tones, no device; for each\n"
     "STENCIL, named with or without .tpd, report\n"
     "\"NAME.tpd: OK, ...\" or \"NAME.tpd:LINE:COL: error: ...\";\n"
     "the exit status is the worst of them",
     "translating only", [](const std::string&, Run&) { return std::string(); }},
    {Option::format, "format", 0, Value::required, "text|json|sarif",
     "the report of a check: text (the default), one JSON\n"
     "document, or SARIF 2.1.0, on standard output; with\n"
     "--preview, text or json",
     "--check's report and --preview",
     [](const std::string& v, Run& run) {
         // The comparison is exact, with no upper case or shortened forms. That --preview cannot
         // write sarif is left to check_against_row, because --preview may come later on the
         // command line.
         if (v == "text")
             run.format = ReportFormat::text;
         else if (v == "json")
             run.format = ReportFormat::json;
         else if (v == "sarif")
             run.format = ReportFormat::sarif;
         else
             return "--format takes text, json or sarif, not '" + v + "'";
         return std::string();
     }},
    {Option::strict, "strict", 0, Value::none, "", "with --check: a warning makes the status 2",
     "--check",
     [](const std::string&, Run& run) {
         run.strict = true;
         return std::string();
     }},
    {Option::fix, "fix", 0, Value::none, "",
     "with --check: apply in place the fixes that are certain\n"
     "(an error's one correction, CR LF line ends) and say\n"
     "what was changed",
     "--check",
     [](const std::string&, Run& run) {
         run.fix = true;
         return std::string();
     }},
    {Option::fmt, "fmt", 0, Value::none, "",
     "write each STENCIL in the canonical form on standard\n"
     "output; a stencil with an error is left as it is",
     "formatting", [](const std::string&, Run&) { return std::string(); }},
    {Option::in_place, "in-place", 'i', Value::none, "",
     "with --fmt: rewrite each STENCIL in place instead", "--fmt",
     [](const std::string&, Run& run) {
         run.in_place = true;
         return std::string();
     }},
    {Option::image, "image", 0, Value::required, "FILE",
     "also write the translated stencil image to FILE", "writing an image",
     [](const std::string& v, Run& run) {
         // An empty value is refused before this runs, so an empty path in the Run can stand for
         // an option that was not given. The later checks on image_path and device_path rest on
         // that.
         run.image_path = v;
         return std::string();
     }},
    {Option::device, "device", 0, Value::required, "FILE",
     "keep the emulated touchpad's memory in FILE (8192 or\n"
     "32768 bytes); a missing FILE becomes a new device",
     "the emulated touchpad at the end of the keyboard line",
     [](const std::string& v, Run& run) {
         run.device_path = v;
         return std::string();
     }},
    {Option::device_size, "device-size", 0, Value::required, "8K|32K",
     "memory of a new emulated touchpad (default 32K)",
     "the emulated touchpad at the end of the keyboard line",
     [](const std::string& v, Run& run) {
         if (v == "8K" || v == "8k" || v == "8192")
             run.device_size = 8192;
         else if (v == "32K" || v == "32k" || v == "32768")
             run.device_size = 32768;
         else
             return "--device-size takes 8K or 32K, not '" + v + "'";
         // Tells a size that was asked for from the default, which 32K alone could not show.
         run.device_size_given = true;
         return std::string();
     }},
    {Option::list, "list", 0, Value::none, "",
     "inspect: list each key's definition, element by\n"
     "element, with image offsets and bytes",
     "an inspection",
     [](const std::string&, Run& run) {
         run.list = true;
         return std::string();
     }},
    {Option::decompile, "decompile", 0, Value::none, "",
     "inspect: write a stencil (CR LF line ends) that\n"
     "translates back to the same image",
     "an inspection",
     [](const std::string&, Run& run) {
         run.decompile = true;
         return std::string();
     }},
    {Option::from_image, "from-image", 0, Value::required, "FILE",
     "inspect the image in FILE, as --image writes it,\n"
     "instead of a stencil; without --list, --decompile or\n"
     "--image, load it into SLOT as a download does",
     "an inspection or a restore",
     [](const std::string& v, Run& run) {
         run.from_image = v;
         return std::string();
     }},
    {Option::from_device, "from-device", 0, Value::required, "FILE",
     "inspect the image in a slot of the emulated touchpad's\n"
     "device file FILE; with --image FILE2, back it up",
     "an inspection",
     [](const std::string& v, Run& run) {
         run.from_device = v;
         return std::string();
     }},
    {Option::from_touchpad, "from-touchpad", 0, Value::none, "",
     "inspect the image in a slot of the touchpad, read over\n"
     "the keyboard line (--link); nothing is written to it",
     "an inspection",
     [](const std::string&, Run& run) {
         run.from_touchpad = true;
         return std::string();
     }},
    {Option::slot, "slot", 0, Value::required, "1|2",
     "the slot of --from-device or --from-touchpad (default 1)",
     "--from-device and --from-touchpad; a download takes its slot as the argument behind "
     "the stencil (tkldr STENCIL 2)",
     [](const std::string& v, Run& run) {
         // Stricter than the slot operand, which slot_of reads leniently with a warning. After
         // this test v is a single digit, so '2' - '0' gives slot 2 with no further check.
         if (v != "1" && v != "2") return "--slot takes 1 or 2, not '" + v + "'";
         run.slot = static_cast<std::uint8_t>(v[0] - '0');
         return std::string();
     }},
    {Option::trace, "trace", 0, Value::required, "FILE",
     "write a timed record of the keyboard line to FILE", "a run over the keyboard line",
     [](const std::string& v, Run& run) {
         run.trace_path = v;
         return std::string();
     }},
    {Option::link, "link", 0, Value::required, "LINK",
     "the keyboard line: 'emulator[=FAULTS]', the built-in\n"
     "emulated touchpad (the default), with FAULTS such as\n"
     "corrupt@0x01D2,mute@7F63 put into it (see tkldr(1));\n"
     "'evdev[=PATH]', the AT keyboard's event node (found by\n"
     "itself without PATH; group 'input'); 'serio[=PORT]',\n"
     "the raw keyboard port (default serio0; root)",
     "a run over the keyboard line",
     [](const std::string& v, Run& run) {
         // Without '=' this is npos, and substr(0, npos) takes the whole value as the kind.
         // "evdev=/dev/input/event3" splits into the kind "evdev" and the detail
         // "/dev/input/event3".
         std::size_t equals = v.find('=');
         std::string_view kind = std::string_view(v).substr(0, equals);
         const auto* found = std::find(std::begin(LINK_KINDS), std::end(LINK_KINDS), kind);
         if (found == std::end(LINK_KINDS)) {
             std::string refusal =
                 "--link takes emulator, evdev[=PATH] or serio[=PORT], not '" + v + "'";
             // The entries are the names themselves, so the function that picks the name out of an
             // entry hands it back unchanged.
             auto [nearest, distance] = base::nearest_by_name(
                 LINK_KINDS, kind, [](std::string_view name) { return name; });
             // Up to two edits, or a third of a longer word, still count as a slip.
             // "emulatr=mute@7F63" is one edit away, and what stood from '=' on is put back: "did
             // you mean 'emulator=mute@7F63'?". The min keeps substr from throwing when there is
             // no '=' and equals is npos.
             if (distance <= std::max<std::size_t>(2, kind.size() / 3))
                 refusal += "; did you mean '" + std::string(*nearest) +
                            v.substr(std::min(equals, v.size())) + "'?";
             return refusal;
         }
         // The faults are parsed here so that a mistake in them is refused with the command line.
         // The detail of evdev and serio is kept as text and not looked at.
         if (kind == "emulator" && equals != std::string::npos) {
             std::string error;
             run.link.faults = platform::parse_emulator_faults(v.substr(equals + 1), error);
             if (!error.empty()) return "--link " + v + ": " + error;
         }
         // The index in LINK_KINDS becomes the enum value: "serio" is found at index 2 and gives
         // the kind with the value 2.
         run.link.kind = static_cast<Link::Kind>(found - std::begin(LINK_KINDS));
         if (equals != std::string::npos) run.link.detail = v.substr(equals + 1);
         // The value as typed, for messages; check_against_row cuts it at '=' to name the link in
         // a refusal.
         run.link.text = v;
         return std::string();
     }},
    {Option::layout, "layout", 0, Value::required, "LAYOUT",
     "type the text of stencils as the PC's keyboard layout\n"
     "LAYOUT does: us, de, fr, de(nodeadkeys), ch(fr), ...\n"
     "(default: $TKLDR_LAYOUT; without either, the built-in\n"
     "US tables)",
     "the text of stencils",
     [](const std::string& v, Run& run) {
         // The parsed result serves as a test alone; the Run keeps the name as text.
         if (!platform::parse_layout_name(v))
             return "--layout takes a keyboard layout such as de or de(nodeadkeys), not '" + v +
                    "'";
         run.layout = v;
         return std::string();
     }},
    {Option::verify, "verify", 0, Value::none, "",
     "after the image is written, read every byte of the\n"
     "slot back and compare it (status 12 if one differs)",
     "a download or a restore",
     [](const std::string&, Run& run) {
         run.verify = true;
         return std::string();
     }},
    {Option::backup, "backup", 0, Value::required, "FILE",
     "before the download, read the slot over the line into\n"
     "FILE (an image, as --image writes it)",
     "a download or a restore",
     [](const std::string& v, Run& run) {
         run.backup_path = v;
         return std::string();
     }},
    {Option::history, "history", 0, Value::none, "",
     "list the downloads, restores, undos and backups\n"
     "recorded under $XDG_STATE_HOME/tkldr, newest first,\n"
     "and end",
     "the history", [](const std::string&, Run&) { return std::string(); }},
    {Option::undo, "undo", 0, Value::none, "",
     "load into SLOT (default 1) the image it held before\n"
     "its last download, as the history knows it",
     "taking a download back", [](const std::string&, Run&) { return std::string(); }},
    {Option::restore_keyboard, "restore-keyboard", 0, Value::optional, "PORT",
     "give PORT (default serio0) back to the keyboard driver\n"
     "after a serio run that was killed, and end",
     "giving a keyboard port back",
     [](const std::string& v, Run& run) {
         // A bare --restore-keyboard leaves run.port unset, which lets take_operands accept the
         // port as a separate word and tell it from a second one.
         if (!v.empty()) run.port = v;
         return std::string();
     }},
    {Option::lsp, "lsp", 0, Value::none, "",
     "serve the language server protocol on standard input\n"
     "and output, for an editor",
     "the language server", [](const std::string&, Run&) { return std::string(); }},
    {Option::preview, "preview", 0, Value::none, "",
     "inspect: what each key (or each KEY named) types, its\n"
     "key events as the touchpad plays them, its delays and\n"
     "its size; with --format=json, one JSON document",
     "an inspection",
     [](const std::string&, Run& run) {
         run.preview = true;
         return std::string();
     }},
    {Option::draw, "draw", 0, Value::none, "",
     "inspect: an SVG picture of the touchpad's keys and\n"
     "legends, for one A4 page, on standard output",
     "an inspection",
     [](const std::string&, Run& run) {
         run.draw = true;
         return std::string();
     }},
    {Option::columns, "columns", 0, Value::required, "N",
     "with --draw: N keys in a row (1 to 230; 10 by default)", "--draw",
     [](const std::string& v, Run& run) {
         unsigned n = 0;
         if (!key_number(v, n)) return "--columns takes a number from 1 to 230, not '" + v + "'";
         run.columns = n;
         return std::string();
     }},
    {Option::press, "press", 0, Value::required, "KEY",
     "type KEY's definition into this PC as the touchpad\n"
     "would, through a virtual keyboard (/dev/uinput); the\n"
     "stencil's, or the slot's of --device FILE",
     "--press",
     [](const std::string& v, Run& run) {
         unsigned n = 0;
         if (!key_number(v, n)) return "--press takes a key number from 1 to 230, not '" + v + "'";
         // An assignment, not an append: of two --press options the later one counts, and the list
         // holds one key.
         run.keys = {n};
         return std::string();
     }},
    {Option::help, "help", 'h', Value::none, "", "show this help and end", "help",
     [](const std::string&, Run&) { return std::string(); }},
    {Option::version, "version", 'V', Value::none, "", "show the version and end", "the version",
     [](const std::string&, Run&) { return std::string(); }},
};
// Loops over the rows, code_of and the array for getopt_long run to OPTION_COUNT, so the table
// must have exactly that many rows. The length is what is compared here; that each id has a row of
// its own is for the table to keep.
static_assert(std::size(OPTIONS) == OPTION_COUNT);

// Counted before ".tpd" is added: an 80-character name in the normal run is cut to 75 and becomes
// 79 with its extension.
constexpr std::size_t NAME_LIMIT = 75;

// getopt_long's code for a row: its letter, or a number above every letter.
int code_of(std::size_t row) {
    // A char code stays below 256, so row numbers moved up by 256 cannot meet a letter, nor the
    // '?' and ':' that getopt_long returns for errors. --check in row 0 has the code 256, --format
    // in row 1 has 257, and --in-place has 'i'.
    return OPTIONS[row].short_name != 0 ? OPTIONS[row].short_name : 256 + static_cast<int>(row);
}

// The inverse of code_of, by trying the rows in turn. The codes must differ between rows, or the
// earlier row would answer for both.
const OptionRow* row_of_code(int code) {
    for (std::size_t i = 0; i < OPTION_COUNT; ++i)
        if (code_of(i) == code) return &OPTIONS[i];
    // Reached for 0 and for letters without a row; refused_option tells its cases apart by this
    // null.
    return nullptr;
}

// "unknown option '--chek'; did you mean '--check'?", or ambiguous, for the
// long option that getopt_long refused in `argument`.
std::string unknown_long_option(const std::string& argument) {
    if (!argument.starts_with("--")) return "unknown option '" + argument + "'";
    // Cuts the dashes and a value behind '=': in "--chek=1" the '=' is at 6, so four characters
    // are taken, "chek". Without '=' the count is npos - 2, still far beyond the end, and the rest
    // of the word is taken.
    std::string typed = argument.substr(2, argument.find('=') - 2);
    std::vector<std::string> starting;
    for (const OptionRow& row : OPTIONS)
        if (std::string(row.name).starts_with(typed)) starting.push_back(row.name);
    if (starting.size() > 1) {
        std::string message = "option '--" + typed + "' is ambiguous; it could be";
        for (std::size_t i = 0; i < starting.size(); ++i)
            message += (i == 0                     ? " '--"
                        : i + 1 == starting.size() ? " or '--"
                                                   : ", '--") +
                       starting[i] + "'";
        return message;
    }
    std::string message = "unknown option '--" + typed + "'";
    // For "chek" the limit is max(2, 4 / 3) = 2 and "check" is one edit away, so it is offered. A
    // nine-letter word may be three edits off.
    auto [nearest, best] =
        base::nearest_by_name(OPTIONS, typed, [](const OptionRow& row) { return row.name; });
    // Beyond a third of the word the "nearest" option is only a guess.
    if (nearest != nullptr && best <= std::max<std::size_t>(2, typed.size() / 3))
        message += "; did you mean '--" + std::string(nearest->name) + "'?";
    return message;
}

// Reads what getopt_long left in optopt: the option's code when a value is missing or unwanted,
// the letter itself for an unknown short option, and 0 for a long option that is unknown or
// ambiguous. It must run before another call of getopt_long changes optopt.
std::string refused_option(int code, const std::string& argument) {
    if (const OptionRow* row = row_of_code(optopt))
        return code == ':' ? "option '--" + std::string(row->name) + "' needs a value"
                           : "option '--" + std::string(row->name) + "' takes no value";
    // No row has this code, so it is a letter the tool does not know. In a group such as "-ix" it
    // names the x alone, not the whole word.
    if (optopt != 0) return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    return unknown_long_option(argument);
}

// Gives each refusal the same status and the pointer to --help, so callers supply the reason
// alone.
base::Ending refused(std::string reason) {
    return base::Ending{base::STATUS_IMPROPER_COMMAND, std::move(reason), HELP_HINT};
}

// A number such as "-2" is an operand (a slot argument), not an option.
bool looks_like_number(const char* argument) {
    // The second character is read only behind a '-', so an empty word and a lone "-" both stop at
    // their NUL. What follows the first digit does not matter: "-2x" counts as a number too and
    // gets past getopt_long as an operand.
    return argument[0] == '-' && argument[1] >= '0' && argument[1] <= '9';
}

// Read as a decimal number like any number of the tool (white space, a
// sign, digits); only the low eight bits of the value choose the slot.
std::uint8_t slot_of(const std::string& argument, std::vector<std::string>& warnings) {
    // Up to a NUL, as the argument reached the program.
    std::uint64_t value = base::read_decimal(argument.c_str()).wrapped();
    // "258" is 0x102, its low byte is 2 and it means slot 2; "3" means slot 1, like each value
    // whose low byte is not 2.
    std::uint8_t slot = (value & 0xFF) == 2 ? 2 : 1;
    // Compares the text, not the value, so "02" is warned about although it chooses slot 2. The
    // argument is still accepted: the run goes on with the slot named in the warning.
    if (argument != "1" && argument != "2")
        warnings.push_back("the slot argument '" + argument + "' means slot " +
                           std::to_string(slot) + "; write " +
                           (slot == 1 ? "1 or 2" : std::string("2")));
    return slot;
}

// "-" is standard input, and stays as it is.
std::string with_extension(const std::string& name) {
    // Unlike the normal run, which adds ".tpd" in any case, this leaves "keypad.tpd" alone and
    // turns "keypad" into "keypad.tpd".
    return name == "-" || name.ends_with(".tpd") ? name : name + ".tpd";
}

// --preview's KEY...: key numbers, each once, in the order given.
std::optional<base::Ending> take_keys(std::span<const std::string> words, Run& run) {
    for (const std::string& word : words) {
        unsigned key = 0;
        if (!key_number(word, key))
            return refused("--preview takes key numbers from 1 to 230, not '" + word + "'");
        // A key named again is passed over, not refused: "5 3 5" gives 5, 3. The search is linear,
        // but the range of key_number keeps the list to 230 entries.
        if (std::find(run.keys.begin(), run.keys.end(), key) == run.keys.end())
            run.keys.push_back(key);
    }
    return std::nullopt;
}

// The operands as the mode's row reads them; a refusal, or nothing.
std::optional<base::Ending> take_operands(const std::vector<std::string>& operands, Run& run) {
    // run.mode must be set by now; parse_command_line does so before it calls here.
    const Mode& mode = *run.mode;
    switch (mode.operands) {
    case Operands::stencil_and_slot:
        // A name in the normal run gets ".tpd" whatever it ends in. A run
        // without one still shows its screen, which says so.
        if (!operands.empty()) run.stencils.push_back(operands[0].substr(0, NAME_LIMIT) + ".tpd");
        // Operands from the third on are dropped without a word, as the usage text promises.
        if (operands.size() > 1) run.slot = slot_of(operands[1], run.warnings);
        return std::nullopt;
    case Operands::slot:
        if (!operands.empty()) run.slot = slot_of(operands[0], run.warnings);
        return std::nullopt;
    case Operands::stencils:
    case Operands::one_stencil:
        if (operands.empty()) return refused("no stencil named");
        // Both kinds share this branch, and the mode's own limit is tested first, so the refusal
        // names the mode and not --image where both would fit.
        if (mode.operands == Operands::one_stencil && operands.size() > 1)
            return refused(std::string(mode.name) + " takes one stencil, not " +
                           std::to_string(operands.size()));
        if (!run.image_path.empty() && operands.size() > 1)
            return refused("--image writes the image of one stencil, not of " +
                           std::to_string(operands.size()));
        for (const std::string& name : operands) run.stencils.push_back(with_extension(name));
        return std::nullopt;
    case Operands::stencil_and_keys:
        if (operands.empty()) return refused("no stencil named");
        run.stencils.push_back(with_extension(operands[0]));
        // An operand is known to exist here, so subspan(1) is valid; with the stencil alone it is
        // empty and run.keys stays empty, meaning no key was singled out.
        return take_keys(std::span(operands).subspan(1), run);
    case Operands::keys:
        // The source is an option such as --from-device, so words can mean keys under --preview
        // alone. Otherwise a word is taken for a stencil, a second source, and refused.
        if (run.preview) return take_keys(operands, run);
        if (operands.empty()) return std::nullopt;
        return refused("a stencil and " + std::string(mode.name) +
                       " are two sources; an inspection takes one");
    case Operands::optional_stencil:
        if (operands.size() > 1)
            return refused(std::string(mode.name) + " takes one stencil, not " +
                           std::to_string(operands.size()));
        if (!operands.empty() && !run.device_path.empty())
            return refused("a stencil and --device are two sources; --press takes one");
        for (const std::string& name : operands) run.stencils.push_back(with_extension(name));
        return std::nullopt;
    // For an optional value getopt_long accepts "--restore-keyboard=serio1" alone; a port behind a
    // space arrives as an operand. Both forms are added up, so "--restore-keyboard=serio0 serio1"
    // counts two ports and is refused.
    case Operands::port:
        // "--restore-keyboard serio1": the port is a word of its own.
        if (operands.size() + (run.port ? 1 : 0) > 1)
            return refused(std::string(mode.name) + " takes one port, not " +
                           std::to_string(operands.size() + (run.port ? 1 : 0)));
        if (!operands.empty()) run.port = operands[0];
        return std::nullopt;
    case Operands::none:
        if (operands.empty()) return std::nullopt;
        // The mode refuses the word either way; this picks the wording. Where the mode already
        // reads an image or a device, the word was probably meant as a stencil, and the message
        // speaks of two sources.
        if (mode.reads & (READS_FROM_IMAGE | READS_FROM_DEVICE) || run.from_touchpad)
            return refused("a stencil and " + std::string(mode.name) +
                           " are two sources; an inspection takes one");
        return refused(std::string(mode.name) + " takes no argument, not '" + operands[0] + "'");
    case Operands::ignored:
        return std::nullopt;
    }
    return std::nullopt;
}

// "--list" for Option::list.
std::string long_name(Option id) {
    // The result is used without a test for the end of the table, so the id must have a row.
    const auto* row = std::find_if(std::begin(OPTIONS), std::end(OPTIONS),
                                   [id](const OptionRow& r) { return r.id == id; });
    return std::string("--") + row->name;
}

// What the chosen row does not allow among the options seen.
std::optional<base::Ending> check_against_row(OptionSet seen, const Run& run) {
    const Mode& mode = *run.mode;
    constexpr OptionSet SOURCES =
        bits(Option::from_image, Option::from_device, Option::from_touchpad);
    // An inspection writes one document on standard output; a listing may
    // stand in front of the decompiled stencil, and nothing else goes
    // together, whatever the source.
    constexpr Option OUTPUTS[] = {Option::list, Option::decompile, Option::preview, Option::draw};
    for (std::size_t i = 0; mode.run == control::run_inspection && i < std::size(OUTPUTS); ++i)
        for (std::size_t j = i + 1; j < std::size(OUTPUTS); ++j)
            if ((seen & bit(OUTPUTS[i])) != 0 && (seen & bit(OUTPUTS[j])) != 0 &&
                !(OUTPUTS[i] == Option::list && OUTPUTS[j] == Option::decompile))
                return refused(long_name(OUTPUTS[i]) + " and " + long_name(OUTPUTS[j]) +
                               " both write to standard output; a run takes one");
    // Goes by the order of the table, not of the command line: of several options that do not fit,
    // the one listed first in --help is reported.
    for (const OptionRow& row : OPTIONS) {
        if ((seen & bit(row.id)) == 0 || (mode.takes & bit(row.id)) != 0) continue;
        std::string option = std::string("--") + row.name;
        // A source that the mode does not take, in a mode that takes another one, is a conflict of
        // sources; the general message that it "does not go with" the mode would hide that.
        if ((bit(row.id) & SOURCES) != 0 && (mode.takes & SOURCES) != 0)
            return refused(std::string(mode.name) + " and " + option +
                           " are two sources; a run takes one");
        return refused(option + " does not go with " + mode.name + ": it is for " + row.is_for);
    }
    // Modes that take --from-image are left out because it means something without an output
    // option: the image is loaded into SLOT. A device file or the touchpad as the source has no
    // such use, so one of the outputs is required.
    if ((mode.takes & bit(Option::from_image)) == 0 && (mode.takes & SOURCES) != 0 && !run.list &&
        !run.decompile && !run.preview && !run.draw && run.image_path.empty())
        return refused(std::string(mode.name) + " is an inspection; it needs --list, --decompile, "
                                                "--preview, --draw or --image");
    // These modes list --format and --columns among what they take, so the loop above lets them
    // pass; here they are tied to the output they shape.
    if ((mode.takes & SOURCES) != 0) {
        if ((seen & bit(Option::format)) != 0 && !run.preview)
            return refused("--format does not go with " + std::string(mode.name) +
                           " without --preview: it is for --check's report and --preview");
        if ((seen & bit(Option::columns)) != 0 && !run.draw)
            return refused("--columns does not go with " + std::string(mode.name) +
                           " without --draw: it is for --draw");
    }
    if (run.preview && run.format == ReportFormat::sarif)
        return refused("--preview writes text or json, not sarif");
    // Slots exist in a device file. With no --device the key's definition comes from a stencil,
    // and --slot would choose nothing.
    if (run.mode->run == control::run_press && run.device_path.empty() &&
        (seen & bit(Option::slot)) != 0)
        return refused("--slot goes with --press --device FILE: a stencil has no slots");
    // Tests the kind that resulted, so an explicit "--link emulator" goes with --device. For
    // "--link serio=serio1" the message is cut to "--link serio".
    if (!run.device_path.empty() && run.link.kind != Link::Kind::emulator)
        return refused("--device keeps an emulated touchpad; it does not go with --link " +
                       run.link.text.substr(0, run.link.text.find('=')));
    return std::nullopt;
}

} // namespace

// Leaves argv itself untouched and works on a copy of its pointers. When refusal is set the Run
// may be half filled, and its mode is not yet chosen if an option was at fault, so the caller has
// to look at refusal first.
CommandLine parse_command_line(int argc, char** argv) {
    std::string short_options = ":"; // ':' tells a missing value
    // One element more than there are options: getopt_long stops at an entry of zeros, which the
    // braces provide.
    std::array<option, OPTION_COUNT + 1> long_options{};
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) {
        const OptionRow& row = OPTIONS[i];
        int has_arg = row.value == Value::none       ? no_argument
                      : row.value == Value::required ? required_argument
                                                     : optional_argument;
        // With a null flag getopt_long returns the code itself instead of storing it, which is
        // what row_of_code needs.
        long_options[i] = {row.name, has_arg, nullptr, code_of(i)};
        if (row.short_name != 0) {
            short_options += row.short_name;
            // One colon asks for a value, two allow one. With the present rows the string comes
            // out as ":ihV", since no option with a letter has a value.
            if (row.value == Value::required) short_options += ':';
            if (row.value == Value::optional) short_options += "::";
        }
    }

    // getopt_long takes "-2" for an option; a number stands in its place as
    // a word that is none, and comes back as itself.
    std::vector<std::string> stand_ins;
    // Room for the largest number there can be. words keeps pointers into these strings, and a
    // vector that grew would move them, short strings with their characters inside, and leave the
    // pointers dangling.
    stand_ins.reserve(static_cast<std::size_t>(argc));
    std::vector<char*> words(argv, argv + argc);
    std::map<const char*, const char*> original;
    // Stops at "--", behind which getopt_long takes the words as operands anyway. A number in the
    // place of a value is replaced too, as in "--slot -2", and word() restores it from optarg.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!looks_like_number(argv[i])) continue;
        // A word that begins with another character than '-' is an operand to getopt_long, so "-2"
        // travels as the byte 1 followed by "-2".
        stand_ins.push_back(std::string("\x01") + argv[i]);
        words[static_cast<std::size_t>(i)] = stand_ins.back().data();
        original[words[static_cast<std::size_t>(i)]] = argv[i];
    }
    // The copy took argc pointers without argv's closing null; this puts it back, as getopt
    // expects of an argument vector.
    words.push_back(nullptr);
    const auto word = [&](const char* w) -> std::string {
        auto found = original.find(w);
        return found != original.end() ? found->second : w;
    };

    CommandLine line;
    Run& run = line.run;
    OptionSet seen = 0;
    opterr = 0; // refusals are worded here
    // Zero is the GNU way to make getopt_long start over, including its hidden state within a
    // word, so a second call of this function does not go on where the first one stopped.
    optind = 0; // a fresh scan, as for a new process
    int code;
    // Moves words that are no options to the end as it goes, so options may stand behind operands.
    // It returns -1 at the end or at "--".
    while ((code = getopt_long(argc, words.data(), short_options.c_str(), long_options.data(),
                               nullptr)) != -1) {
        if (code == '?' || code == ':') {
            // For a refused long option the scan has already moved past it, so the word at optind
            // - 1 is the one to quote.
            line.refusal = refused(refused_option(code, optind > 0 ? word(words[optind - 1]) : ""));
            return line;
        }
        // Not null here: error codes are handled above, and other codes come from the tables built
        // out of the same rows.
        const OptionRow* row = row_of_code(code);
        std::string value = optarg != nullptr ? word(optarg) : "";
        // getopt_long is content with "--image=" or an empty word as the value. Refusing it here
        // keeps an empty path free to mean that the option is absent.
        if (row->value == Value::required && value.empty()) {
            line.refusal = refused("option '--" + std::string(row->name) + "' needs a value");
            return line;
        }
        // A repeated option sets the same bit again and its row is applied again, so for a single
        // value such as --image the last one wins.
        seen |= bit(row->id);
        if (std::string refusal = row->apply(value, run); !refusal.empty()) {
            line.refusal = refused(refusal);
            return line;
        }
    }
    std::vector<std::string> operands;
    // After the permutation the operands stand together from optind on, in the order they were
    // given.
    for (int i = optind; i < argc; ++i)
        operands.push_back(word(words[static_cast<std::size_t>(i)]));

    // The Run keeps a pointer to the mode's row, so that row has to outlive it. The mode depends
    // on the whole set of options, which is why it is not chosen inside the loop.
    run.mode = &mode_for(seen);
    if (std::optional<base::Ending> refusal = check_against_row(seen, run)) {
        line.refusal = std::move(refusal);
        return line;
    }
    // Comes after the check of the options, so an option that does not fit is reported before a
    // surplus operand. An empty result means the command line is accepted.
    line.refusal = take_operands(operands, run);
    return line;
}

// Builds the text from the modes, the option rows and the statuses, so a new row in one of them
// shows up without a change here. The paragraph in between is fixed text and names options by
// hand.
std::string usage_text() {
    constexpr std::size_t HELP_COLUMN = 24;
    std::string text;
    for (const Mode& mode : modes())
        text +=
            std::string(text.empty() ? "Usage: tkldr " : "       tkldr ") + mode.synopsis + "\n";
    text += "Translate the stencil STENCIL.tpd for the TOLVERAN touchpad and load it into\n"
            "slot 1 (the default) or slot 2 of the touchpad's memory, over the keyboard line.\n"
            "\n"
            "Options may stand anywhere ('--' ends them); arguments behind the slot are\n"
            "ignored. A long option may be shortened while it stays unique. Each use above\n"
            "takes only the options it names; [OPTION]... are those of a run over the\n"
            "keyboard line: --device, --device-size, --trace and --link, and --verify with\n"
            "a download, a restore or an undo, --backup with a download or a restore,\n"
            "--image and --layout with a stencil.\n"
            "\n"
            "Options:\n";
    for (const OptionRow& row : OPTIONS) {
        std::string left = "  ";
        if (row.short_name != 0) left += std::string("-") + row.short_name + ", ";
        left += std::string("--") + row.name;
        if (row.value == Value::required) left += std::string(" ") + row.value_name;
        if (row.value == Value::optional) left += std::string(" [") + row.value_name + "]";
        std::string help = row.help;
        std::size_t start = 0;
        bool first = true;
        // The '<=' lets the piece behind the last '\n' through, and an empty help text as one
        // empty line. That last piece sets end to the size and start to one beyond it, which ends
        // the loop.
        while (start <= help.size()) {
            std::size_t end = help.find('\n', start);
            if (end == std::string::npos) end = help.size();
            std::string lead = first ? left : "";
            // Keeps at least one blank between option and help. "  --restore-keyboard [PORT]" has
            // 27 characters and gets a line of its own; "  --from-device FILE" has 20 and is
            // padded to 24.
            if (first && lead.size() + 1 > HELP_COLUMN) {
                text += lead + "\n";
                lead.clear();
            }
            // Pads the option's text, or makes the whole indent where lead is empty: on the later
            // lines, and after an option that took its own line.
            lead.resize(HELP_COLUMN, ' ');
            text += lead + help.substr(start, end - start) + "\n";
            first = false;
            start = end + 1;
        }
    }
    text += "\nExit status:\n";
    for (const base::StatusFacts& row : base::STATUSES) {
        std::string code = std::to_string(row.code);
        // Right-aligns the code in four columns, so "12" gets two blanks in front. The subtraction
        // is unsigned: a code of more than four characters would wrap it, which an exit status of
        // at most 255 does not reach.
        text += std::string(4 - code.size(), ' ') + code + "  " + row.meaning + "\n";
    }
    return text;
}

} // namespace control
