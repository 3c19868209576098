// The main driver: the command line becomes one run, the run's row in the
// mode table runs it, and every run ends in end_run, whose status main
// returns.

#include "../base/status.hpp"
#include "ending.hpp"
#include "messages.hpp"
#include "modes.hpp"
#include "options.hpp"
#include "output_path.hpp"

int main(int argc, char** argv) {
    control::CommandLine command = control::parse_command_line(argc, argv);
    control::Run& run = command.run;
    if (command.refusal) return control::end_run(*command.refusal, run);
    if (std::optional<base::Ending> refusal = control::check_run_files(run))
        return control::end_run(*refusal, run);
    // Without a screen, what the command line warned of is said at once;
    // a run with a screen says it as the screen comes up.
    if (run.mode->run != control::run_download && run.mode->run != control::run_restore &&
        run.mode->run != control::run_undo)
        for (const std::string& warning : run.warnings) control::warning_message(warning);
    return control::end_run(run.mode->run(run), run);
}
