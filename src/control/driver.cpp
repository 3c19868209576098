// The main driver: the phases of a run in their fixed order, and the screen
// they write. Every run ends in finish.

#include "../device/download.hpp"
#include "../device/link.hpp"
#include "../platform/console.hpp"
#include "../platform/files.hpp"
#include "../platform/keyboard_line/keyboard_service.hpp"
#include "../platform/keyboard_line/line_emulator.hpp"
#include "../platform/keyboard_line/line_evdev.hpp"
#include "../platform/keyboard_line/line_serio.hpp"
#include "../platform/keystrokes.hpp"
#include "../platform/signals.hpp"
#include "../platform/stencil_input.hpp"
#include "../platform/trace.hpp"
#include "../stencil/image.hpp"
#include "../stencil/reader.hpp"
#include "../stencil/translator.hpp"
#include "finish.hpp"
#include "letter_case.hpp"
#include "messages.hpp"
#include "options.hpp"
#include "run.hpp"
#include "screen_layout.hpp"
#include "status.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef TKLDR_VERSION
#define TKLDR_VERSION "1.0.0"
#endif

namespace {

constexpr std::size_t NAME_LIMIT = 75;

std::uint8_t slot = 1;
std::unique_ptr<platform::KeyboardLine> line;

[[noreturn]] void command_error(const std::string& message) {
    std::fprintf(stderr, "tkldr: %s\nTry 'tkldr --help' for more information.\n", message.c_str());
    std::exit(STATUS_IMPROPER_COMMAND);
}

// Help, the version and the hand-back of the keyboard port end the program
// here; a refused command line ends it with status 1.
void act_on_request(const CommandLine& command) {
    switch (command.request) {
    case Request::run:
        return;
    case Request::refused:
        command_error(command.refusal);
    case Request::help:
        std::fputs(usage_text().c_str(), stdout);
        std::exit(STATUS_SUCCESS);
    case Request::version:
        std::printf("tkldr %s\n", TKLDR_VERSION);
        std::exit(STATUS_SUCCESS);
    case Request::restore_keyboard: {
        platform::RestoreOutcome outcome = platform::restore_keyboard(command.port);
        std::fprintf(outcome.ok ? stdout : stderr, "tkldr: %s\n", outcome.message.c_str());
        std::exit(outcome.ok ? STATUS_SUCCESS : STATUS_LINE_UNAVAILABLE);
    }
    }
}

// Read as a decimal number like any number of the tool (white space, a
// sign, digits); only the low eight bits of the value choose the slot.
std::uint8_t settle_slot(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return 1;
    return (decimal_value(arguments[1].c_str()) & 0xFF) == 2 ? 2 : 1;
}

std::string notice_line() {
    std::string notice = NOTICE_PREFIX + line->describe();
    notice.resize(BANNER_WIDTH, ' ');
    return notice;
}

void write_banner() {
    using namespace platform;
    console_new_line();
    console_write(BANNER_LINE_1);
    console_new_line();
    console_write(BANNER_LINE_2);
    console_new_line();
    console_write(notice_line());
    console_new_line();
    console_new_line();
}

void write_image_file() {
    if (run_settings.image_path.empty()) return;
    std::string error;
    if (!platform::write_file_atomically(run_settings.image_path,
                                         std::span<const std::uint8_t>(image, image_size), error)) {
        finish_detail = "cannot write the image to " + run_settings.image_path + ": " + error;
        finish(STATUS_IMPROPER_COMMAND);
    }
}

void wait_for_operator() {
    attention_beep();
    platform::console_write(OPERATOR_REQUEST);
    for (;;) {
        std::uint8_t key = read_keystroke();
        // A grabbed keyboard never reaches the terminal, so its Ctrl-C comes
        // here as a keystroke and must still interrupt the run.
        if (key == 0x03 && run_settings.link.rfind("emulator", 0) != 0) std::raise(SIGINT);
        if (upper_case(key) == 'Y') return;
    }
}

void open_stencil(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        finish_detail = "no stencil named";
        finish(STATUS_IMPROPER_COMMAND);
    }
    stencil_file_name = arguments[0].substr(0, NAME_LIMIT) + ".tpd";
    std::string error;
    if (!platform::stencil_open(stencil_file_name, error)) {
        finish_detail = stencil_file_name + ": " + error;
        finish(STATUS_IMPROPER_COMMAND);
    }
}

[[noreturn]] void check_run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) command_error("no stencil named");
    open_stencil(arguments);
    image_reset();
    translate_stencil();
    write_image_file();
    finish(STATUS_SUCCESS);
}

// "evdev=/dev/input/event3" gives "evdev" and the path; "evdev" alone, none.
std::optional<std::string> link_detail(const std::string& link) {
    std::size_t equals = link.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return link.substr(equals + 1);
}

void open_line() {
    std::string error;
    std::string kind = run_settings.link.substr(0, run_settings.link.find('='));
    if (kind == "emulator") {
        line =
            platform::EmulatorLine::open(run_settings.device_path, run_settings.device_size, error);
    } else if (kind == "evdev") {
        line = platform::EvdevLine::open(link_detail(run_settings.link), error);
    } else if (kind == "serio") {
        line = platform::SerioLine::open(link_detail(run_settings.link), error);
        if (line) platform::on_emergency(platform::serio_emergency_restore);
    }
    if (!line) {
        std::fprintf(stderr, "tkldr: %s\n", error.c_str());
        std::exit(STATUS_LINE_UNAVAILABLE);
    }
    platform::keyboard_use_line(line.get());
}

} // namespace

int main(int argc, char** argv) {
    CommandLine command = parse_command_line(argc, argv, run_settings);
    act_on_request(command);
    const std::vector<std::string>& arguments = command.operands;
    if (run_settings.check_only) check_run(arguments);

    if (!run_settings.trace_path.empty()) {
        std::string error;
        if (!platform::trace_open(run_settings.trace_path, error))
            command_error("cannot write the trace to " + run_settings.trace_path + ": " + error);
    }
    // Handlers first: a backend may take the keyboard port as it opens.
    platform::install_signal_handlers();
    open_line();
    platform::keystrokes_open();
    if (std::string plain = platform::console_open(); !plain.empty()) tool_message(plain);

    platform::console_clear();
    write_banner();
    if (arguments.empty()) finish(STATUS_IMPROPER_COMMAND);
    slot = settle_slot(arguments);
    open_stencil(arguments);
    image_reset();
    platform::console_write(TRANSLATION_CAPTION);
    platform::console_new_line();
    platform::console_write(LINE_COUNTER_CAPTION);
    line_counter_shown = true;
    translate_stencil();
    write_image_file();
    wait_for_operator();
    download(slot);
}
