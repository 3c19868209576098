// The main driver: the command line becomes one run, the run's row in the
// mode table runs it, and every run ends in end_run, whose status main
// returns.

#include "../base/status.hpp"
#include "../lsp/server.hpp"
#include "../platform/keyboard_line/line_serio.hpp"
#include "base/version.hpp"
#include "ending.hpp"
#include "messages.hpp"
#include "modes.hpp"
#include "options.hpp"
#include "output_path.hpp"

#include <cstdio>
#include <unistd.h>

Ending run_help(Run&) {
    std::fputs(usage_text().c_str(), stdout);
    return {};
}

Ending run_version(Run&) {
    std::printf("tkldr %s\n", TKLDR_VERSION_TEXT);
    return {};
}

Ending run_restore_keyboard(Run& run) {
    platform::RestoreOutcome outcome = platform::restore_keyboard(run.port);
    if (!outcome.ok) return {STATUS_LINE_UNAVAILABLE, outcome.message, {}};
    std::printf("tkldr: %s\n", outcome.message.c_str());
    return {};
}

Ending run_language_server(Run&) {
    std::fflush(stdout);
    return {static_cast<std::uint8_t>(lsp::serve(STDIN_FILENO, STDOUT_FILENO)), {}, {}};
}

int main(int argc, char** argv) {
    CommandLine command = parse_command_line(argc, argv);
    Run& run = command.run;
    if (command.refusal) return end_run(*command.refusal, run);
    if (std::optional<Ending> refusal = check_run_files(run)) return end_run(*refusal, run);
    // Without a screen, what the command line warned of is said at once;
    // a run with a screen says it as the screen comes up.
    if (run.mode->run != run_download && run.mode->run != run_restore)
        for (const std::string& warning : run.warnings) tool_message(warning);
    return end_run(run.mode->run(run), run);
}
