// The main driver: the command line, the screen, and the phases of a run in
// their fixed order. Every run ends in finish.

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

constexpr const char* USAGE = R"(Usage: tkldr [OPTION]... STENCIL [SLOT]
Translate the stencil STENCIL.tpd for the TOLVERAN touchpad and load it into
slot 1 (the default) or slot 2 of the touchpad's memory, over the keyboard line.

Options (before STENCIL; '--' ends them):
  --check               translate only: no screen, no tones, no device; report
                        "NAME.tpd: OK, ..." or "NAME.tpd:LINE:COL: error: ..."
  --image FILE          also write the translated stencil image to FILE
  --device FILE         keep the emulated touchpad's memory in FILE (8192 or
                        32768 bytes); a missing FILE becomes a new device
  --device-size 8K|32K  memory of a new emulated touchpad (default 32K)
  --trace FILE          write a timed record of the keyboard line to FILE
  --link emulator       the built-in emulated touchpad (the default)
  --link evdev[=PATH]   the real keyboard line through the AT keyboard's event
                        node (found by itself without PATH; group 'input')
  --link serio[=PORT]   the real keyboard line through the raw keyboard port
                        (default serio0; root)
  --restore-keyboard [PORT]
                        give PORT (default serio0) back to the keyboard driver
                        after a serio run that was killed, and end
  --help                show this help and end
  --version             show the version and end

Exit status: 0 when the download succeeded (or the check passed); otherwise the
status code: 1 improper command, 2 error in the stencil, 3 incompatible
version, 5 insufficient memory in the touchpad, 6 stencil too large,
7 keystroke input ended, 8 keyboard line or device file not usable,
9 the keyboard stopped acknowledging settings.
)";

[[noreturn]] void command_error(const std::string& message) {
    std::fprintf(stderr, "tkldr: %s\nTry 'tkldr --help' for more information.\n", message.c_str());
    std::exit(STATUS_IMPROPER_COMMAND);
}

// Options come first; the first argument that is not one is the stencil, so
// every run of the form "tkldr STENCIL [SLOT] ..." keeps its meaning.
std::vector<std::string> parse_options(int argc, char** argv) {
    int i = 1;
    auto value_of = [&](const std::string& option, const std::string& argument) {
        std::size_t equals = argument.find('=');
        std::string value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);
        else if (i + 1 < argc)
            value = argv[++i];
        if (value.empty()) command_error("option '" + option + "' needs a value");
        return value;
    };
    for (; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--") {
            ++i;
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') break;
        std::string option = argument.substr(0, argument.find('='));
        if (option == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(STATUS_SUCCESS);
        } else if (option == "--version") {
            std::printf("tkldr %s\n", TKLDR_VERSION);
            std::exit(STATUS_SUCCESS);
        } else if (option == "--check") {
            run_settings.check_only = true;
        } else if (option == "--image") {
            run_settings.image_path = value_of(option, argument);
        } else if (option == "--device") {
            run_settings.device_path = value_of(option, argument);
        } else if (option == "--device-size") {
            std::string size = value_of(option, argument);
            if (size == "8K" || size == "8k" || size == "8192")
                run_settings.device_size = 8192;
            else if (size == "32K" || size == "32k" || size == "32768")
                run_settings.device_size = 32768;
            else
                command_error("--device-size takes 8K or 32K, not '" + size + "'");
        } else if (option == "--trace") {
            run_settings.trace_path = value_of(option, argument);
        } else if (option == "--link") {
            run_settings.link = value_of(option, argument);
        } else if (option == "--restore-keyboard") {
            std::optional<std::string> port;
            if (argument.find('=') != std::string::npos)
                port = argument.substr(argument.find('=') + 1);
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                port = argv[++i];
            platform::RestoreOutcome outcome = platform::restore_keyboard(port);
            std::fprintf(outcome.ok ? stdout : stderr, "tkldr: %s\n", outcome.message.c_str());
            std::exit(outcome.ok ? STATUS_SUCCESS : STATUS_LINE_UNAVAILABLE);
        } else {
            command_error("unknown option '" + argument + "'");
        }
    }
    return std::vector<std::string>(argv + i, argv + argc);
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
    if (kind != "emulator" && !run_settings.device_path.empty())
        command_error("--device keeps an emulated touchpad; it does not go with --link " + kind);
    if (kind == "emulator" && !link_detail(run_settings.link)) {
        line =
            platform::EmulatorLine::open(run_settings.device_path, run_settings.device_size, error);
    } else if (kind == "evdev") {
        line = platform::EvdevLine::open(link_detail(run_settings.link), error);
    } else if (kind == "serio") {
        line = platform::SerioLine::open(link_detail(run_settings.link), error);
        if (line) platform::on_emergency(platform::serio_emergency_restore);
    } else {
        command_error("--link takes emulator, evdev[=PATH] or serio[=PORT], not '" +
                      run_settings.link + "'");
    }
    if (!line) {
        std::fprintf(stderr, "tkldr: %s\n", error.c_str());
        std::exit(STATUS_LINE_UNAVAILABLE);
    }
    platform::keyboard_use_line(line.get());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments = parse_options(argc, argv);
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
    platform::console_open(::isatty(STDOUT_FILENO) == 1);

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
