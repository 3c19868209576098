#include "ending.hpp"

#include "../base/screen_layout.hpp"
#include "../base/status.hpp"
#include "../platform/console.hpp"
#include "../platform/keyboard_line/keyboard_service.hpp"
#include "../platform/keystrokes.hpp"
#include "../platform/speaker.hpp"
#include "../platform/trace.hpp"
#include "messages.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void write_status_text(std::uint8_t status, std::uint64_t screen_line) {
    using namespace platform;
    switch (status) {
    case STATUS_SUCCESS:
        console_write(TEXT_SUCCESS);
        break;
    case STATUS_IMPROPER_COMMAND:
        console_write(TEXT_IMPROPER_COMMAND);
        break;
    case STATUS_LINE_ERROR:
        console_write(TEXT_LINE_ERROR);
        console_write_number(screen_line);
        break;
    case STATUS_INCOMPATIBLE_VERSION:
        console_write(TEXT_INCOMPATIBLE_VERSION);
        break;
    case STATUS_INSUFFICIENT_MEMORY:
        console_write(TEXT_INSUFFICIENT_MEMORY);
        break;
    case STATUS_STENCIL_TOO_LARGE:
        console_write(TEXT_STENCIL_TOO_LARGE);
        console_write_number(screen_line);
        break;
    case STATUS_KEYBOARD_CLOSED:
        console_write(TEXT_KEYBOARD_CLOSED);
        break;
    case STATUS_LINE_UNAVAILABLE:
        console_write(TEXT_LINE_UNAVAILABLE);
        break;
    case STATUS_LINE_SILENT:
        console_write(TEXT_LINE_SILENT);
        break;
    case STATUS_VERIFY_FAILED:
        console_write(TEXT_VERIFY_FAILED);
        break;
    default:
        break;
    }
}

// A failure found while giving back: it stands for the run's outcome only
// where that was a success.
void fail_a_success(Ending& ending, std::uint8_t status, std::string reason) {
    if (ending.status == STATUS_SUCCESS) {
        ending.status = status;
        if (ending.reason.empty()) {
            ending.reason = std::move(reason);
            return;
        }
    }
    tool_message(reason);
}

} // namespace

int end_run(Ending ending, const Run& run) {
    // The device file is saved before the outcome is written: a download
    // whose result was not kept is no success.
    bool memory_not_kept = false;
    if (platform::KeyboardLine* line = run.line.get()) {
        if (std::string lost = line->keep(); !lost.empty() && ending.status == STATUS_SUCCESS) {
            ending.status = STATUS_LINE_UNAVAILABLE;
            memory_not_kept = true;
        }
    }
    if (platform::console_is_open()) {
        platform::console_new_line();
        platform::console_new_line();
        if (memory_not_kept)
            platform::console_write(TEXT_MEMORY_NOT_KEPT);
        else
            write_status_text(ending.status, ending.screen_line);
        platform::console_new_line();
    }

    // Give back what the run took.
    if (platform::KeyboardLine* line = run.line.get()) {
        line->close();
        if (std::string failure = line->failure(); !failure.empty()) {
            if (ending.status == STATUS_SUCCESS) ending.status = STATUS_LINE_UNAVAILABLE;
            if (ending.reason.empty()) ending.reason = failure;
        }
        platform::keyboard_use_line(nullptr);
    }
    platform::speaker_tone_off();
    // A trace that took its first line cut short later: the run's own
    // outcome stands on the screen, and the status and standard error say
    // that the trace is not whole.
    if (std::string error; !platform::trace_close(error))
        fail_a_success(
            ending, STATUS_IMPROPER_COMMAND,
            std::string(ending.status == STATUS_SUCCESS ? "the run succeeded, but " : "") +
                "the trace " + run.trace_path + " is cut short: " + error);
    platform::keystrokes_close();
    if (std::string error = platform::console_close(); !error.empty())
        fail_a_success(ending, STATUS_IMPROPER_COMMAND,
                       "cannot write the screen to standard output: " + error);
    // What was held while the screen was live comes first, in the order it
    // was said, so that the stencil's warnings stand before its error.
    messages_release();
    if (!ending.reason.empty()) tool_message(ending.reason);
    if (!ending.hint.empty()) diagnostic_message(ending.hint);
    // What went to standard output through stdio must have arrived.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int error = errno;
        std::clearerr(stdout);
        if (ending.status == STATUS_SUCCESS) ending.status = STATUS_IMPROPER_COMMAND;
        tool_message(std::string("cannot write standard output: ") +
                     (error != 0 ? std::strerror(error) : "the write failed"));
    }
    return ending.status;
}
