#include "finish.hpp"

#include "../base/screen_layout.hpp"
#include "../base/status.hpp"
#include "../platform/console.hpp"
#include "../platform/keyboard_line/keyboard_service.hpp"
#include "../platform/keystrokes.hpp"
#include "../platform/speaker.hpp"
#include "../platform/stencil_input.hpp"
#include "../platform/trace.hpp"
#include "../stencil/image.hpp"
#include "messages.hpp"
#include "run.hpp"

#include <cstdio>
#include <cstdlib>

RunSettings run_settings;
std::string stencil_file_name;
std::string finish_detail;
std::string finish_hint;
void (*end_of_run)(int status) = nullptr;

namespace {

// The translation of the run's stencil.
stencil::Result translation;

class LineCounter : public stencil::Observer {
public:
    void line_counted(std::uint64_t line_number) override {
        platform::console_place(LINE_COUNTER_COLUMN, LINE_COUNTER_ROW);
        platform::console_write_number(line_number);
    }
};

void write_status_text(std::uint8_t status) {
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
        console_write_number(translation.screen_line);
        break;
    case STATUS_INCOMPATIBLE_VERSION:
        console_write(TEXT_INCOMPATIBLE_VERSION);
        break;
    case STATUS_INSUFFICIENT_MEMORY:
        console_write(TEXT_INSUFFICIENT_MEMORY);
        break;
    case STATUS_STENCIL_TOO_LARGE:
        console_write(TEXT_STENCIL_TOO_LARGE);
        console_write_number(translation.screen_line);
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
    default:
        break;
    }
}

// A check run speaks in the form compilers use, so editors can jump to the
// line; a normal run that ends in an error of the stencil says the same.
void report_check(std::uint8_t status) {
    switch (status) {
    case STATUS_SUCCESS: {
        unsigned keys = translation.keys_defined();
        std::printf("%s: OK, %u bytes, %u %s defined\n", stencil_file_name.c_str(),
                    static_cast<unsigned>(translation.image.size()), keys,
                    keys == 1 ? "key" : "keys");
        break;
    }
    case STATUS_LINE_ERROR:
    case STATUS_STENCIL_TOO_LARGE: {
        if (const Diagnostic* error = translation.error()) {
            std::string text = diagnostic_text(stencil_file_name, *error);
            text.pop_back(); // diagnostic_message ends the last line itself
            diagnostic_message(text);
        }
        break;
    } break;
    default:
        tool_message(finish_detail);
        break;
    }
}

} // namespace

void finish(std::uint8_t status) {
    // The device file is saved before the outcome is written: a download
    // whose result was not kept is no success.
    bool memory_not_kept = false;
    if (platform::KeyboardLine* line = platform::keyboard_line()) {
        if (std::string lost = line->keep(); !lost.empty() && status == STATUS_SUCCESS) {
            status = STATUS_LINE_UNAVAILABLE;
            memory_not_kept = true;
        }
    }
    bool on_screen = platform::console_is_open();
    if (on_screen) {
        platform::console_new_line();
        platform::console_new_line();
        if (memory_not_kept)
            platform::console_write(TEXT_MEMORY_NOT_KEPT);
        else
            write_status_text(status);
        platform::console_new_line();
    }

    // Give back what the run took.
    if (platform::KeyboardLine* line = platform::keyboard_line()) {
        line->close();
        // A result that was not kept is no success.
        if (std::string failure = line->failure(); !failure.empty()) {
            finish_detail = failure;
            if (status == STATUS_SUCCESS) status = STATUS_LINE_UNAVAILABLE;
        }
    }
    platform::speaker_tone_off();
    if (std::string error; !platform::trace_close(error)) {
        tool_message("the trace " + run_settings.trace_path + " was not written: " + error);
        // The run's own outcome stands; a lost trace still fails a success.
        if (status == STATUS_SUCCESS) status = STATUS_IMPROPER_COMMAND;
    }
    platform::keystrokes_close();
    platform::console_close();
    // What was held while the screen was live comes first, in the order it
    // was said, so that the stencil's warnings stand before its error.
    messages_release();

    if (run_settings.check_only || status == STATUS_LINE_ERROR ||
        status == STATUS_STENCIL_TOO_LARGE)
        report_check(status);
    else if (!finish_detail.empty())
        tool_message(finish_detail);
    if (!finish_hint.empty()) diagnostic_message(finish_hint);
    std::fflush(stdout);
    if (end_of_run != nullptr) end_of_run(status);
    std::exit(status);
}

const std::vector<std::uint8_t>& translate_stencil_file(stencil::Source& source,
                                                        const std::string& name, bool counter) {
    stencil_file_name = name;
    LineCounter line_counter;
    translation = stencil::translate(source, counter ? &line_counter : nullptr);
    // Everything but the error, which finish reports with the outcome.
    const Diagnostic* error = translation.error();
    for (const Diagnostic& d : translation.diagnostics) {
        if (&d == error) continue;
        std::string text = diagnostic_text(name, d);
        text.pop_back();
        diagnostic_message(text);
    }
    if (translation.warnings_not_kept > 0)
        diagnostic_message(name + ": note: more than 100 warnings; the rest are not shown");
    if (translation.status != STATUS_SUCCESS) finish(translation.status);
    return translation.image;
}
