// The modes that are one call each: the help, the version, the hand-back of
// the keyboard port and the language server.

#include "../base/status.hpp"
#include "../lsp/server.hpp"
#include "../platform/keyboard_line/line_serio.hpp"
#include "base/version.hpp"
#include "modes.hpp"
#include "options.hpp"

#include <cstdio>
#include <unistd.h>

namespace control {

base::Ending run_help(Run&) {
    std::fputs(usage_text().c_str(), stdout);
    return {};
}

base::Ending run_version(Run&) {
    std::printf("tkldr %s\n", TKLDR_VERSION_TEXT);
    return {};
}

base::Ending run_restore_keyboard(Run& run) {
    platform::RestoreOutcome outcome = platform::restore_keyboard(run.port);
    if (!outcome.ok) return {base::STATUS_LINE_UNAVAILABLE, outcome.message, {}};
    std::printf("tkldr: %s\n", outcome.message.c_str());
    return {};
}

base::Ending run_language_server(Run& run) {
    std::fflush(stdout);
    return {static_cast<std::uint8_t>(lsp::serve(STDIN_FILENO, STDOUT_FILENO, run.layout)), {}, {}};
}

} // namespace control
