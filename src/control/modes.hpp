// The modes of the tool, one row each: what a mode reads and writes, which
// options it takes, how its arguments are read, and the function that runs
// it. The command line is checked against its mode's row once; --help's
// synopsis comes from the rows, and a test holds the completion and the
// man page to them.
#pragma once

#include "run.hpp"

#include <cstdint>
#include <span>

namespace control {

// Every option of the tool; OPTION_ROWS in options.cpp has one row for each.
enum class Option : std::uint8_t {
    check,
    format,
    strict,
    fix,
    fmt,
    in_place,
    image,
    device,
    device_size,
    list,
    decompile,
    from_image,
    from_device,
    from_touchpad,
    slot,
    trace,
    link,
    layout,
    verify,
    backup,
    history,
    undo,
    restore_keyboard,
    lsp,
    preview,
    draw,
    columns,
    press,
    help,
    version,
};
inline constexpr unsigned OPTION_COUNT = 30;

using OptionSet = std::uint32_t;
constexpr OptionSet bit(Option o) {
    return OptionSet{1} << static_cast<unsigned>(o);
}
template <typename... More> constexpr OptionSet bits(Option first, More... more) {
    return (bit(first) | ... | bit(more));
}
inline constexpr OptionSet EVERY_OPTION = (OptionSet{1} << OPTION_COUNT) - 1;

// What a mode reads and writes, for the check of every output against
// every input.
enum Input : unsigned {
    READS_STENCILS = 1,
    READS_FROM_IMAGE = 2,
    READS_FROM_DEVICE = 4,
    READS_DEVICE = 8, // --device, the emulated touchpad's memory
};
enum Output : unsigned {
    WRITES_IMAGE = 1,
    WRITES_TRACE = 2,
    WRITES_DEVICE = 4,
    WRITES_STANDARD_OUTPUT = 8,
    WRITES_BACKUP = 16,
};

// The words behind the options.
enum class Operands : std::uint8_t {
    none,
    stencil_and_slot, // STENCIL [SLOT], further arguments ignored
    stencils,         // STENCIL...
    one_stencil,      // STENCIL
    stencil_and_keys, // STENCIL [KEY]...
    keys,             // [KEY]... behind --preview, or nothing
    optional_stencil, // [STENCIL]
    slot,             // [SLOT], further arguments ignored
    port,             // [PORT]
    ignored,          // anything (--help, --version)
};

struct Mode {
    const char* name;     // as messages name it: "a download", "--check"
    const char* synopsis; // --help's line behind "tkldr "
    unsigned reads;
    unsigned writes;
    OptionSet takes;
    Operands operands;
    base::Ending (*run)(Run& run);
    // The options any of which chooses this mode, together with one of
    // `chosen_with` where that is not empty; among the modes chosen, the
    // lowest precedence wins. The one mode with none is chosen when no other is.
    OptionSet chosen_by;
    OptionSet chosen_with;
    unsigned precedence;
};

std::span<const Mode> modes();

// The row that the options seen choose.
const Mode& mode_for(OptionSet seen);

// The functions of the rows.
base::Ending run_download(Run& run);
base::Ending run_restore(Run& run);
base::Ending run_undo(Run& run);
base::Ending run_history(Run& run);
base::Ending run_check(Run& run);
base::Ending run_format(Run& run);
base::Ending run_inspection(Run& run);
base::Ending run_restore_keyboard(Run& run);
base::Ending run_language_server(Run& run);
base::Ending run_press(Run& run);
base::Ending run_help(Run& run);
base::Ending run_version(Run& run);

} // namespace control
