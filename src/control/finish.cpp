#include "finish.hpp"

#include "../platform/console.hpp"
#include "../platform/keyboard_line/keyboard_service.hpp"
#include "../platform/keystrokes.hpp"
#include "../platform/speaker.hpp"
#include "../platform/stencil_input.hpp"
#include "../platform/trace.hpp"
#include "../stencil/diagnostics.hpp"
#include "../stencil/image.hpp"
#include "../stencil/reader.hpp"
#include "../stencil/translator.hpp"
#include "messages.hpp"
#include "run.hpp"
#include "../base/screen_layout.hpp"
#include "../base/status.hpp"

#include <cstdio>
#include <cstdlib>

RunSettings run_settings;
std::string stencil_file_name;
std::string finish_detail;
std::string finish_hint;
void (*end_of_run)(int status) = nullptr;

namespace {

// The diagnostic of a fault in the stencil, taken while the stencil is open.
Diagnostic stencil_error;
bool stencil_error_taken = false;

void take_stencil_error(const StencilPlace& place, const std::string& reason) {
    if (stencil_error_taken) return;
    warn_if_no_carriage_return();
    stencil_error = diagnostic_at(place, reason);
    stencil_error_taken = true;
}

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
        console_write_number(line_number);
        break;
    case STATUS_INCOMPATIBLE_VERSION:
        console_write(TEXT_INCOMPATIBLE_VERSION);
        break;
    case STATUS_INSUFFICIENT_MEMORY:
        console_write(TEXT_INSUFFICIENT_MEMORY);
        break;
    case STATUS_STENCIL_TOO_LARGE:
        console_write(TEXT_STENCIL_TOO_LARGE);
        console_write_number(line_number);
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

// A check run speaks in the form compilers use, so editors can jump to the
// line; a normal run that ends in an error of the stencil says the same.
void report_check(std::uint8_t status) {
    switch (status) {
    case STATUS_SUCCESS: {
        unsigned keys = image_defined_keys();
        std::printf("%s: OK, %u bytes, %u %s defined\n", stencil_file_name.c_str(),
                    static_cast<unsigned>(image_size), keys, keys == 1 ? "key" : "keys");
        break;
    }
    case STATUS_LINE_ERROR:
    case STATUS_STENCIL_TOO_LARGE: {
        std::string text = diagnostic_text(stencil_file_name, "error", stencil_error);
        text.pop_back(); // diagnostic_message ends the last line itself
        diagnostic_message(text);
        break;
    }
        break;
    default:
        tool_message(finish_detail);
        break;
    }
}

} // namespace

void finish(std::uint8_t status) {
    if (status == STATUS_STENCIL_TOO_LARGE) {
        take_stencil_error(translation_place(), "the stencil image would grow past " +
                                                    std::to_string(IMAGE_CAPACITY) + " bytes");
    }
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
    platform::stencil_close();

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

void line_error(const std::string& reason) {
    line_error_at(place_of_cur_char(), reason);
}

void line_error_at(const StencilPlace& place, const std::string& reason) {
    take_stencil_error(place, reason);
    finish(STATUS_LINE_ERROR);
}

const Diagnostic& last_stencil_error() {
    return stencil_error;
}

void forget_stencil_error() {
    stencil_error_taken = false;
    stencil_error = Diagnostic{};
}
