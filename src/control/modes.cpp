#include "modes.hpp"

#include <iterator>

namespace control {

namespace {

using O = Option;

constexpr OptionSet LINE_OPTIONS = bits(O::device, O::device_size, O::trace, O::link);
constexpr OptionSet INSPECTION_OUTPUTS =
    bits(O::list, O::decompile, O::image, O::preview, O::draw, O::columns, O::format);
constexpr unsigned PRINTS = WRITES_STANDARD_OUTPUT;

// In the order --help lists them; mode_for picks among them.
constexpr Mode MODES[] = {
    {"a download", "[OPTION]... STENCIL [SLOT]", READS_STENCILS | READS_DEVICE,
     WRITES_IMAGE | WRITES_TRACE | WRITES_DEVICE | WRITES_BACKUP | PRINTS,
     LINE_OPTIONS | bits(O::image, O::verify, O::backup), Operands::stencil_and_slot,
     control::run_download},
    {"--check", "--check [--format=text|json|sarif] [--strict] [--fix] [--image OUT] STENCIL...",
     READS_STENCILS, WRITES_IMAGE | PRINTS, bits(O::check, O::format, O::strict, O::fix, O::image),
     Operands::stencils, control::run_check},
    {"--fmt", "--fmt [-i|--in-place] STENCIL...", READS_STENCILS, PRINTS, bits(O::fmt, O::in_place),
     Operands::stencils, control::run_format},
    {"--list", "--list [--image OUT] STENCIL...", READS_STENCILS, WRITES_IMAGE | PRINTS,
     bits(O::list, O::image), Operands::stencils, control::run_inspection},
    {"--decompile", "--decompile [--list] [--image OUT] STENCIL", READS_STENCILS,
     WRITES_IMAGE | PRINTS, bits(O::decompile, O::list, O::image), Operands::one_stencil,
     control::run_inspection},
    {"--preview", "--preview [--format=text|json] STENCIL [KEY]...", READS_STENCILS, PRINTS,
     bits(O::preview, O::format), Operands::stencil_and_keys, control::run_inspection},
    {"--draw", "--draw [--columns N] STENCIL", READS_STENCILS, PRINTS, bits(O::draw, O::columns),
     Operands::one_stencil, control::run_inspection},
    {"--from-image", "--from-image FILE --list|--decompile|--preview|--draw|--image OUT...",
     READS_FROM_IMAGE, WRITES_IMAGE | PRINTS, INSPECTION_OUTPUTS | bit(O::from_image),
     Operands::keys, control::run_inspection},
    {"--from-device",
     "--from-device FILE [--slot N] --list|--decompile|--preview|--draw|--image OUT...",
     READS_FROM_DEVICE, WRITES_IMAGE | PRINTS, INSPECTION_OUTPUTS | bits(O::from_device, O::slot),
     Operands::keys, control::run_inspection},
    {"--from-touchpad",
     "--from-touchpad [--slot N] [OPTION]... --list|--decompile|--preview|--draw|--image OUT...",
     READS_DEVICE, WRITES_IMAGE | WRITES_TRACE | WRITES_DEVICE | PRINTS,
     INSPECTION_OUTPUTS | LINE_OPTIONS | bits(O::from_touchpad, O::slot), Operands::keys,
     control::run_inspection},
    {"a restore", "--from-image FILE [OPTION]... [SLOT]", READS_FROM_IMAGE | READS_DEVICE,
     WRITES_TRACE | WRITES_DEVICE | WRITES_BACKUP | PRINTS,
     LINE_OPTIONS | bits(O::from_image, O::verify, O::backup), Operands::slot,
     control::run_restore},
    {"--undo", "--undo [OPTION]... [SLOT]", READS_DEVICE, WRITES_TRACE | WRITES_DEVICE | PRINTS,
     LINE_OPTIONS | bits(O::undo, O::verify), Operands::slot, control::run_undo},
    {"--history", "--history", 0, PRINTS, bit(O::history), Operands::none, control::run_history},
    {"--restore-keyboard", "--restore-keyboard [PORT]", 0, PRINTS, bit(O::restore_keyboard),
     Operands::port, control::run_restore_keyboard},
    {"--press", "--press KEY [--device FILE [--slot N] | STENCIL]", READS_STENCILS | READS_DEVICE,
     0, bits(O::press, O::device, O::slot), Operands::optional_stencil, control::run_press},
    {"--lsp", "--lsp", 0, PRINTS, bit(O::lsp), Operands::none, control::run_language_server},
    {"--help", "-h|--help", 0, PRINTS, EVERY_OPTION, Operands::ignored, control::run_help},
    {"--version", "-V|--version", 0, PRINTS, EVERY_OPTION, Operands::ignored, control::run_version},
};

enum Row {
    DOWNLOAD,
    CHECK,
    FORMAT,
    LIST,
    DECOMPILE,
    PREVIEW,
    DRAW,
    FROM_IMAGE,
    FROM_DEVICE,
    FROM_TOUCHPAD,
    RESTORE,
    UNDO,
    HISTORY,
    RESTORE_KEYBOARD,
    PRESS,
    LSP,
    HELP,
    VERSION,
};
static_assert(std::size(MODES) == VERSION + 1);

} // namespace

std::span<const Mode> modes() {
    return MODES;
}

const Mode& mode_for(OptionSet seen) {
    const auto has = [seen](Option o) { return (seen & bit(o)) != 0; };
    if (has(O::help)) return MODES[HELP];
    if (has(O::version)) return MODES[VERSION];
    if (has(O::restore_keyboard)) return MODES[RESTORE_KEYBOARD];
    if (has(O::lsp)) return MODES[LSP];
    if (has(O::press)) return MODES[PRESS];
    if (has(O::history)) return MODES[HISTORY];
    if (has(O::undo)) return MODES[UNDO];
    if (has(O::check)) return MODES[CHECK];
    if (has(O::fmt)) return MODES[FORMAT];
    if (has(O::from_touchpad)) return MODES[FROM_TOUCHPAD];
    if (has(O::from_device)) return MODES[FROM_DEVICE];
    if (has(O::from_image))
        return (seen & INSPECTION_OUTPUTS) != 0 ? MODES[FROM_IMAGE] : MODES[RESTORE];
    if (has(O::preview)) return MODES[PREVIEW];
    if (has(O::draw)) return MODES[DRAW];
    if (has(O::decompile)) return MODES[DECOMPILE];
    if (has(O::list)) return MODES[LIST];
    return MODES[DOWNLOAD];
}

} // namespace control
