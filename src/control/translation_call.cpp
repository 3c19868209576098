#include "translation_call.hpp"

#include "../base/status.hpp"
#include "../platform/signals.hpp"
#include "../platform/stencil_input.hpp"
#include "../stencil/diagnostics.hpp"
#include "../stencil/image.hpp"
#include "../stencil/reader.hpp"
#include "../stencil/translator.hpp"
#include "ending.hpp"
#include "messages.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::size_t warnings_seen = 0;

void count_and_say(const std::string& text) {
    if (text.find(": warning: ") != std::string::npos) ++warnings_seen;
    diagnostic_message(text);
}

} // namespace

std::optional<Ending> open_stencil(const std::string& path) {
    stencil_file_name = path;
    std::string error;
    if (!platform::stencil_open(path, error))
        return Ending{STATUS_IMPROPER_COMMAND, "cannot open " + path + ": " + error, {}};
    return std::nullopt;
}

Translated translate_stencil_file(const std::string& path) {
    if (std::optional<Ending> refusal = open_stencil(path)) return {refusal, {}, 0, 0};
    return translate_open_stencil(false);
}

Translated translate_open_stencil(bool counter) {
    Translated result;
    warnings_seen = 0;
    stencil_diagnostic_sink = count_and_say;
    image_reset();
    line_counter_shown = counter;
    translate_stencil();
    result.image.assign(image, image + image_size);
    result.keys_defined = image_defined_keys();
    result.warnings = warnings_seen;
    return result;
}

Ending for_each_stencil(Run& run, Ending (*each)(Run& run, const std::string& stencil),
                        bool headed) {
    // The image's temporary file goes away also when the run is interrupted.
    platform::install_signal_handlers();
    if (run.stencils.size() == 1) return each(run, run.stencils.front());
    int worst = STATUS_SUCCESS;
    for (const std::string& name : run.stencils) {
        if (headed)
            std::printf("%s%s:\n", &name == &run.stencils.front() ? "" : "\n", name.c_str());
        std::fflush(nullptr);
        pid_t child = ::fork();
        if (child == 0) std::exit(end_run(each(run, name), run));
        int raw = 0;
        if (child < 0 || ::waitpid(child, &raw, 0) != child) {
            tool_message("cannot check " + name + ": " + std::strerror(errno));
            worst = std::max<int>(worst, STATUS_IMPROPER_COMMAND);
            continue;
        }
        worst = std::max(worst, WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
    }
    return Ending{static_cast<std::uint8_t>(worst), {}, {}};
}
