/*
 * Holds the table of modes and picks the row that a command line's options call for. modes() hands
 * out the whole table in its written order, while mode_for() scans it with the set of options seen
 * and returns a reference into it. One function can serve several rows, as run_inspection does,
 * and one option can stand behind two rows, as --from-image does for an inspection and for a
 * restore. The choice rests on chosen_by, chosen_with and precedence alone; whether the chosen row
 * takes the other options is not looked at here.
 */
#include "modes.hpp"

#include <iterator>

namespace control {

namespace {

using O = Option;

constexpr OptionSet LINE_OPTIONS = bits(O::device, O::device_size, O::trace, O::link);
// Used in two ways: as options the --from-... rows take, and as chosen_with of the --from-image
// row. An option added here therefore also turns a restore into an inspection when it is given
// with --from-image.
constexpr OptionSet INSPECTION_OUTPUTS =
    bits(O::list, O::decompile, O::image, O::preview, O::draw, O::columns, O::format);
constexpr unsigned PRINTS = WRITES_STANDARD_OUTPUT;

// In the order --help lists them; mode_for picks among them by the options
// that choose each, the lowest precedence first.
constexpr Mode MODES[] = {
    {"a download", "[OPTION]... STENCIL [SLOT]", READS_STENCILS | READS_DEVICE,
     WRITES_IMAGE | WRITES_TRACE | WRITES_DEVICE | WRITES_BACKUP | PRINTS,
     LINE_OPTIONS | bits(O::image, O::verify, O::backup, O::layout), Operands::stencil_and_slot,
     control::run_download, 0, 0, 0},
    {"--check",
     "--check [--format=text|json|sarif] [--strict] [--fix] [--layout LAYOUT] [--image OUT] "
     "STENCIL...",
     READS_STENCILS, WRITES_IMAGE | PRINTS,
     bits(O::check, O::format, O::strict, O::fix, O::image, O::layout), Operands::stencils,
     control::run_check, bit(O::check), 0, 8},
    {"--fmt", "--fmt [-i|--in-place] [--layout LAYOUT] STENCIL...", READS_STENCILS, PRINTS,
     bits(O::fmt, O::in_place, O::layout), Operands::stencils, control::run_format, bit(O::fmt), 0,
     9},
    {"--list", "--list [--layout LAYOUT] [--image OUT] STENCIL...", READS_STENCILS,
     WRITES_IMAGE | PRINTS, bits(O::list, O::image, O::layout), Operands::stencils,
     control::run_inspection, bit(O::list), 0, 17},
    {"--decompile", "--decompile [--list] [--layout LAYOUT] [--image OUT] STENCIL", READS_STENCILS,
     WRITES_IMAGE | PRINTS, bits(O::decompile, O::list, O::image, O::layout), Operands::one_stencil,
     control::run_inspection, bit(O::decompile), 0, 16},
    {"--preview", "--preview [--format=text|json] [--layout LAYOUT] STENCIL [KEY]...",
     READS_STENCILS, PRINTS, bits(O::preview, O::format, O::layout), Operands::stencil_and_keys,
     control::run_inspection, bit(O::preview), 0, 14},
    {"--draw", "--draw [--columns N] [--layout LAYOUT] STENCIL", READS_STENCILS, PRINTS,
     bits(O::draw, O::columns, O::layout), Operands::one_stencil, control::run_inspection,
     bit(O::draw), 0, 15},
    {"--from-image",
     "--from-image FILE [--layout LAYOUT] --list|--decompile|--preview|--draw|--image OUT...",
     READS_FROM_IMAGE, WRITES_IMAGE | PRINTS, INSPECTION_OUTPUTS | bits(O::from_image, O::layout),
     Operands::keys, control::run_inspection, bit(O::from_image), INSPECTION_OUTPUTS, 12},
    {"--from-device",
     "--from-device FILE [--slot N] [--layout LAYOUT] --list|--decompile|--preview|--draw|"
     "--image OUT...",
     READS_FROM_DEVICE, WRITES_IMAGE | PRINTS,
     INSPECTION_OUTPUTS | bits(O::from_device, O::slot, O::layout), Operands::keys,
     control::run_inspection, bit(O::from_device), 0, 11},
    {"--from-touchpad",
     "--from-touchpad [--slot N] [--layout LAYOUT] [OPTION]... "
     "--list|--decompile|--preview|--draw|--image OUT...",
     READS_DEVICE, WRITES_IMAGE | WRITES_TRACE | WRITES_DEVICE | PRINTS,
     INSPECTION_OUTPUTS | LINE_OPTIONS | bits(O::from_touchpad, O::slot, O::layout), Operands::keys,
     control::run_inspection, bit(O::from_touchpad), 0, 10},
    {"a restore", "--from-image FILE [OPTION]... [SLOT]", READS_FROM_IMAGE | READS_DEVICE,
     WRITES_TRACE | WRITES_DEVICE | WRITES_BACKUP | PRINTS,
     LINE_OPTIONS | bits(O::from_image, O::verify, O::backup), Operands::slot, control::run_restore,
     bit(O::from_image), 0, 13},
    {"--undo", "--undo [OPTION]... [SLOT]", READS_DEVICE, WRITES_TRACE | WRITES_DEVICE | PRINTS,
     LINE_OPTIONS | bits(O::undo, O::verify), Operands::slot, control::run_undo, bit(O::undo), 0,
     7},
    {"--history", "--history", 0, PRINTS, bit(O::history), Operands::none, control::run_history,
     bit(O::history), 0, 6},
    {"--restore-keyboard", "--restore-keyboard [PORT]", 0, PRINTS, bit(O::restore_keyboard),
     Operands::port, control::run_restore_keyboard, bit(O::restore_keyboard), 0, 3},
    {"--press", "--press KEY [--layout LAYOUT] [--device FILE [--slot N] | STENCIL]",
     READS_STENCILS | READS_DEVICE, 0, bits(O::press, O::device, O::slot, O::layout),
     Operands::optional_stencil, control::run_press, bit(O::press), 0, 5},
    {"--lsp", "--lsp [--layout LAYOUT]", 0, PRINTS, bits(O::lsp, O::layout), Operands::none,
     control::run_language_server, bit(O::lsp), 0, 4},
    {"--help", "-h|--help", 0, PRINTS, EVERY_OPTION, Operands::ignored, control::run_help,
     bit(O::help), 0, 1},
    {"--version", "-V|--version", 0, PRINTS, EVERY_OPTION, Operands::ignored, control::run_version,
     bit(O::version), 0, 2},
};

} // namespace

std::span<const Mode> modes() {
    return MODES;
}

// Precedence settles overlaps, not the order of the rows. With --from-image and --list seen, three
// rows match: --list (17), --from-image (12) and a restore (13), so the inspection of the image
// wins. With --from-image and --verify only the restore matches, as --verify is not in
// chosen_with.
const Mode& mode_for(OptionSet seen) {
    const Mode* chosen = nullptr;
    const Mode* fallback = nullptr;
    for (const Mode& mode : MODES) {
        // The download row carries precedence 0, lower than any other, so it is set aside as the
        // fallback and never compared.
        if (mode.chosen_by == 0) {
            fallback = &mode;
            continue;
        }
        if ((seen & mode.chosen_by) == 0) continue;
        if (mode.chosen_with != 0 && (seen & mode.chosen_with) == 0) continue;
        // The precedences in the table are all different; if two were equal, the earlier row would
        // win.
        if (chosen == nullptr || mode.precedence < chosen->precedence) chosen = &mode;
    }
    // The fallback is used without a null check, so the table must keep one row whose chosen_by is
    // 0. An empty set of options, or one such as --image alone, ends here with the download.
    return chosen != nullptr ? *chosen : *fallback;
}

} // namespace control
