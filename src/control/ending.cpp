#include "ending.hpp"

#include "../base/letter_case.hpp"
#include "../base/screen_layout.hpp"
#include "../base/status.hpp"
#include "../platform/console.hpp"
#include "../platform/keystrokes.hpp"
#include "../platform/signals.hpp"
#include "../platform/speaker.hpp"
#include "../platform/trace.hpp"
#include "messages.hpp"
#include "recording.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace control {

namespace {

void write_status_text(std::uint8_t status, std::uint64_t screen_line) {
    const base::StatusFacts* facts = base::status_facts(status);
    if (facts == nullptr || facts->screen_text == nullptr) return;
    platform::console().write(facts->screen_text);
    if (facts->screen_line) platform::console().write_number(screen_line);
}

// A failure found while giving back: it stands for the run's outcome only
// where that was a success.
void fail_a_success(base::Ending& ending, std::uint8_t status, std::string reason) {
    if (ending.status == base::STATUS_SUCCESS) {
        ending.status = status;
        if (ending.reason.empty()) {
            ending.reason = std::move(reason);
            return;
        }
    }
    tool_message(reason);
}

} // namespace

int end_run(base::Ending ending, const Run& run) {
    // The device file is saved before the outcome is written: a download
    // whose result was not kept is no success.
    bool memory_not_kept = false;
    if (platform::KeyboardLine* line = run.frames ? run.frames->line.get() : nullptr) {
        if (std::string lost = line->keep();
            !lost.empty() && ending.status == base::STATUS_SUCCESS) {
            ending.status = base::STATUS_LINE_UNAVAILABLE;
            memory_not_kept = true;
        }
    }
    // What the slot now holds closes the screen and standard error alike.
    std::optional<std::string> closing = closing_line(run, ending, !memory_not_kept);
    // A signal that comes before that line is out (SIGPIPE from the final
    // screen's write, a late Ctrl-C) says it in the same words, also where
    // the status text would have said it.
    std::string signal_line;
    if (std::optional<std::string> words = closing_line(run, ending, !memory_not_kept, false))
        signal_line = "tkldr: " + *words + "\n";
    platform::set_fatal_message(nullptr);
    if (!signal_line.empty()) platform::set_fatal_message(signal_line.c_str());
    if (platform::console().is_open()) {
        platform::console().new_line();
        platform::console().new_line();
        if (memory_not_kept)
            platform::console().write(base::TEXT_MEMORY_NOT_KEPT);
        else
            write_status_text(ending.status, ending.screen_line);
        platform::console().new_line();
        if (closing) {
            std::string shown = *closing;
            for (char& c : shown)
                c = static_cast<char>(base::upper_case(static_cast<std::uint8_t>(c)));
            platform::console().write(shown);
            platform::console().new_line();
        }
    }

    // Give back what the run took.
    if (platform::KeyboardLine* line = run.frames ? run.frames->line.get() : nullptr) {
        line->close();
        if (std::string failure = line->failure(); !failure.empty()) {
            if (ending.status == base::STATUS_SUCCESS)
                ending.status = base::STATUS_LINE_UNAVAILABLE;
            if (ending.reason.empty()) ending.reason = failure;
        }
    }
    finish_record(run, ending, !memory_not_kept);
    platform::speaker_tone_off();
    // A trace that took its first line and was cut short later: the run's
    // own outcome stands on the screen, and the status and standard error
    // say that the trace is not whole.
    if (std::string error; run.frames && !run.frames->trace.close(error))
        fail_a_success(
            ending, base::STATUS_IMPROPER_COMMAND,
            std::string(ending.status == base::STATUS_SUCCESS ? "the run succeeded, but " : "") +
                "the trace " + run.trace_path + " is cut short: " + error);
    platform::keystrokes_close();
    if (std::string error = platform::console().close(); !error.empty())
        fail_a_success(ending, base::STATUS_IMPROPER_COMMAND,
                       "cannot write the screen to standard output: " + error);
    if (std::string note = platform::console().take_closing_note(); !note.empty())
        tool_message(note);
    // What was held while the screen was live comes first, in the order it
    // was said, so that the stencil's warnings stand before its error.
    messages_release();
    if (!ending.reason.empty()) tool_message(ending.reason);
    if (!ending.hint.empty()) diagnostic_message(ending.hint);
    if (closing) tool_message(*closing);
    platform::set_fatal_message(nullptr);
    // What went to standard output through stdio must have arrived.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int error = errno;
        std::clearerr(stdout);
        if (ending.status == base::STATUS_SUCCESS) ending.status = base::STATUS_IMPROPER_COMMAND;
        tool_message(std::string("cannot write standard output: ") +
                     (error != 0 ? std::strerror(error) : "the write failed"));
    }
    return ending.status;
}

} // namespace control
