// The main driver: the phases of a run in their fixed order, and the screen
// they write. Every run ends in finish.

#include "../base/letter_case.hpp"
#include "../base/screen_layout.hpp"
#include "../base/status.hpp"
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
#include "finish.hpp"
#include "inspect.hpp"
#include "messages.hpp"
#include "options.hpp"
#include "output_path.hpp"
#include "run.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef TKLDR_VERSION
#define TKLDR_VERSION "1.0.0"
#endif

namespace {

constexpr std::size_t NAME_LIMIT = 75;

std::uint8_t slot = 1;
std::unique_ptr<platform::KeyboardLine> line;
// The stencil, open from the moment it is named to the end of the run.
std::unique_ptr<platform::StencilFile> stencil_source;
std::vector<std::uint8_t> translated_image;

constexpr const char* HELP_HINT = "Try 'tkldr --help' for more information.";

[[noreturn]] void command_error(const std::string& message) {
    tool_message(message);
    diagnostic_message(HELP_HINT);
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
        if (outcome.ok)
            std::printf("tkldr: %s\n", outcome.message.c_str());
        else
            tool_message(outcome.message);
        std::exit(outcome.ok ? STATUS_SUCCESS : STATUS_LINE_UNAVAILABLE);
    }
    }
}

// Read as a decimal number like any number of the tool (white space, a
// sign, digits); only the low eight bits of the value choose the slot.
std::uint8_t settle_slot(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return 1;
    return (stencil::decimal_value(arguments[1].c_str()) & 0xFF) == 2 ? 2 : 1;
}

bool emulated() {
    return run_settings.link.rfind("emulator", 0) == 0;
}

// Options after the stencil name count for nothing; say so, or the user
// believes that "tkldr keypad 2 --image x.bin" wrote x.bin.
void warn_about_stray_options(const std::vector<std::string>& operands, std::size_t from) {
    std::vector<std::string> after(operands.begin() + std::min(from, operands.size()),
                                   operands.end());
    std::vector<std::string> stray = stray_options(after);
    if (stray.empty()) return;
    std::string names;
    for (const std::string& option : stray) names += (names.empty() ? "'" : ", '") + option + "'";
    tool_message(names + (stray.size() == 1 ? " is" : " are") +
                 " ignored: options come before the stencil name");
}

// The link's description fitted to `room`: a long device path loses its
// beginning, so that the end, which tells one device from the next, stays.
std::string fit_link(const std::string& link, std::size_t room) {
    if (link.size() <= room) return link;
    constexpr std::string_view CUT = "...";
    std::size_t space = link.rfind(' ');
    std::size_t keep = space == std::string::npos ? 0 : space + 1;
    if (keep + CUT.size() >= room) return link.substr(0, room);
    std::size_t tail = room - keep - CUT.size();
    return link.substr(0, keep) + std::string(CUT) + link.substr(link.size() - tail);
}

// "LINK: EMULATED 32K, SLOT 1, Y=LOAD": which line, which slot, and on the
// emulator the key that stands for Shift + Load.
std::string notice_line() {
    std::string tail = ", SLOT " + std::to_string(slot);
    if (emulated()) tail += ", Y=LOAD";
    std::size_t room = BANNER_WIDTH - std::strlen(NOTICE_PREFIX) - tail.size();
    std::string notice = NOTICE_PREFIX + fit_link(line->describe(), room) + tail;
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

// The files the run writes are checked before anything starts (a check
// writes no trace).
void check_output_paths() {
    struct Output {
        const char* what;
        const std::string& path;
    };
    for (const Output& output : {Output{"the image", run_settings.image_path},
                                 Output{"the trace", run_settings.trace_path}}) {
        if (output.path.empty() ||
            (run_settings.check_only && &output.path == &run_settings.trace_path))
            continue;
        // The trace is written in place; the image replaces its file.
        bool in_place = &output.path == &run_settings.trace_path;
        if (std::string problem = output_path_problem(output.path, in_place); !problem.empty()) {
            tool_message(std::string("cannot write ") + output.what + " to " + output.path + ": " +
                         problem);
            std::exit(STATUS_IMPROPER_COMMAND);
        }
    }
}

void open_trace() {
    if (run_settings.trace_path.empty()) return;
    std::string error;
    if (!platform::trace_open(run_settings.trace_path, error)) {
        tool_message("cannot write the trace to " + run_settings.trace_path + ": " + error);
        std::exit(STATUS_IMPROPER_COMMAND);
    }
}

void write_image_file() {
    if (run_settings.image_path.empty()) return;
    std::string error;
    if (!platform::write_file_atomically(run_settings.image_path, translated_image, error)) {
        finish_detail = "cannot write the image to " + run_settings.image_path + ": " + error;
        finish(STATUS_IMPROPER_COMMAND);
    }
}

// The screen may not be shown while the operator sits at the terminal:
// standard output is a file (tkldr keypad 1 > log), or a terminal that
// cannot show the live screen. The request must reach him all the same.
void repeat_request_on_terminal() {
    if (platform::console_is_live() || ::isatty(STDERR_FILENO) != 1) return;
    if (emulated() && ::isatty(STDIN_FILENO) != 1) return;
    tool_message(emulated() ? "press y (Shift + Load on the emulated touchpad) to continue"
                            : "press Shift + Load on the touchpad to continue");
}

void wait_for_operator() {
    attention_beep();
    platform::console_write(OPERATOR_REQUEST);
    repeat_request_on_terminal();
    for (;;) {
        std::uint8_t key = read_keystroke();
        // A grabbed keyboard never reaches the terminal, so its Ctrl-C comes
        // here as a keystroke and must still interrupt the run.
        if (key == 0x03 && !emulated()) std::raise(SIGINT);
        if (upper_case(key) == 'Y') return;
    }
}

std::string stencil_name_of(const std::string& argument) {
    return argument.substr(0, NAME_LIMIT) + ".tpd";
}

// An output that is one of the run's inputs, or another output (the same
// file under any name), would be destroyed before it is read: refused before
// anything is opened for writing. Each file but the stencil is written.
void refuse_outputs_over_inputs(const std::string& stencil) {
    std::vector<std::pair<std::string, std::string>> files; // what, path
    files.emplace_back("the stencil", stencil);
    if (!run_settings.image_path.empty()) files.emplace_back("--image", run_settings.image_path);
    if (!run_settings.check_only) {
        if (!run_settings.device_path.empty())
            files.emplace_back("--device", run_settings.device_path);
        if (!run_settings.trace_path.empty())
            files.emplace_back("--trace", run_settings.trace_path);
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (platform::same_file(files[i].second, files[j].second))
                command_error(files[i].first + " " + files[i].second + " is the same file as " +
                              files[j].first + " " + files[j].second);
}

// A real line takes minutes for an image; say how many before they start.
void announce_download_time() {
    if (std::optional<platform::SettingPace> pace = line->setting_pace())
        tool_message(download_estimate(translated_image.size(), *pace));
}

// A name in the normal run gets ".tpd" whatever it ends in; where that is
// the reason the stencil is not found, say so.
std::string extension_hint(const std::string& name) {
    if (!name.ends_with(".tpd") || ::access(stencil_file_name.c_str(), F_OK) == 0) return {};
    return "; give the stencil name without .tpd: tkldr " + name.substr(0, name.size() - 4);
}

void open_stencil(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        finish_detail = "no stencil named";
        finish_hint = HELP_HINT;
        finish(STATUS_IMPROPER_COMMAND);
    }
    std::string name = arguments[0].substr(0, NAME_LIMIT);
    stencil_file_name = stencil_name_of(name);
    std::string error;
    stencil_source = platform::StencilFile::open(stencil_file_name, error);
    if (!stencil_source) {
        finish_detail = "cannot open " + stencil_file_name + ": " + error + extension_hint(name);
        finish(STATUS_IMPROPER_COMMAND);
    }
}

// Our own modes take names as a shell glob gives them.
std::string check_file_name(const std::string& name) {
    return name.ends_with(".tpd") ? name : name + ".tpd";
}

// One stencil of a check; like every mode that takes stencils, it ends in
// finish.
void check_stencil(const std::string& name) {
    stencil_file_name = check_file_name(name);
    // The image's temporary file goes away also when the check is interrupted.
    platform::install_signal_handlers();
    std::string error;
    stencil_source = platform::StencilFile::open(stencil_file_name, error);
    if (!stencil_source) {
        finish_detail = "cannot open " + stencil_file_name + ": " + error;
        finish(STATUS_IMPROPER_COMMAND);
    }
    translated_image = translate_stencil_file(*stencil_source, stencil_file_name, false);
    write_image_file();
    finish(STATUS_SUCCESS);
}

// A mode of our own over one or more stencils. Each stencil is taken in a
// process of its own, so that it starts from the state a run starts from
// (image, reader, translator) and ends in finish like any run, reporting on
// its own; the program ends with the worst status among them.
// With `headed`, the output of each of several stencils comes under a line
// that names it, with an empty line between two, as ls names its folders.
[[noreturn]] void for_each_stencil(const CommandLine& command,
                                   void (*mode)(const std::string& name), bool headed = false) {
    const std::vector<std::string>& operands = command.operands;
    std::vector<std::string> stray;
    if (!command.dashes) {
        stray = stray_options(operands);
        warn_about_stray_options(operands, 0);
    }
    std::vector<std::string> names;
    for (const std::string& operand : operands)
        if (std::find(stray.begin(), stray.end(), operand) == stray.end()) names.push_back(operand);
    if (names.empty()) command_error("no stencil named");
    if (names.size() > 1 && !run_settings.image_path.empty())
        command_error("--image writes the image of one stencil, not of " +
                      std::to_string(names.size()));
    for (const std::string& name : names) refuse_outputs_over_inputs(check_file_name(name));
    check_output_paths();
    // A mode ends in finish; should one return, it must not go on as the loop.
    if (names.size() == 1) {
        mode(names.front());
        std::abort();
    }
    int worst = STATUS_SUCCESS;
    for (const std::string& name : names) {
        if (headed)
            std::printf("%s%s:\n", &name == &names.front() ? "" : "\n",
                        (name.ends_with(".tpd") ? name : name + ".tpd").c_str());
        std::fflush(nullptr);
        pid_t child = ::fork();
        if (child == 0) {
            mode(name);
            std::abort();
        }
        int raw = 0;
        if (child < 0 || ::waitpid(child, &raw, 0) != child) {
            tool_message("cannot check " + name + ": " + std::strerror(errno));
            worst = std::max<int>(worst, STATUS_IMPROPER_COMMAND);
            continue;
        }
        worst = std::max(worst, WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
    }
    std::exit(worst);
}

void inspect_stencil(const std::string& name) {
    inspect({name});
}

// One source, and something to make of it.
[[noreturn]] void inspect_run(const CommandLine& command) {
    std::vector<std::string> names = command.operands;
    if (!command.dashes) {
        std::vector<std::string> stray = stray_options(names);
        std::erase_if(names, [&](const std::string& operand) {
            return std::find(stray.begin(), stray.end(), operand) != stray.end();
        });
    }
    bool from_file = !run_settings.from_image.empty() || !run_settings.from_device.empty();
    if (!run_settings.from_image.empty() && !run_settings.from_device.empty())
        command_error("--from-image and --from-device are two sources; an inspection takes one");
    if (from_file && !names.empty())
        command_error("a stencil and --from-" +
                      std::string(run_settings.from_image.empty() ? "device" : "image") +
                      " are two sources; an inspection takes one");
    if (run_settings.from_slot != 0 && run_settings.from_device.empty())
        command_error("--slot chooses the slot of --from-device");
    if (run_settings.check_only) command_error("--check does not go with an inspection");
    if (!run_settings.list && !run_settings.decompile && run_settings.image_path.empty())
        command_error("an inspection needs --list, --decompile or --image");
    if (names.size() > 1 && run_settings.decompile)
        command_error("--decompile writes the stencil of one image, not of " +
                      std::to_string(names.size()));
    if (!from_file) for_each_stencil(command, inspect_stencil, true);
    if (!command.dashes) warn_about_stray_options(command.operands, 0);
    check_output_paths();
    inspect({});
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
        platform::on_emergency(platform::evdev_emergency_restore);
        platform::on_stop(platform::evdev_stop, platform::evdev_resume);
        line = platform::EvdevLine::open(link_detail(run_settings.link), error);
    } else if (kind == "serio") {
        line = platform::SerioLine::open(link_detail(run_settings.link), error);
        if (line) {
            platform::on_emergency(platform::serio_emergency_restore);
            // A port given back while stopped cannot be taken again: the run ends when continued.
            platform::on_stop(platform::serio_emergency_restore, nullptr);
        }
    }
    if (!line) {
        tool_message(error);
        std::exit(STATUS_LINE_UNAVAILABLE);
    }
    platform::keyboard_use_line(line.get());
}

} // namespace

int main(int argc, char** argv) {
    CommandLine command = parse_command_line(argc, argv, run_settings);
    act_on_request(command);
    const std::vector<std::string>& arguments = command.operands;
    if (inspection_requested()) inspect_run(command);
    if (run_settings.from_slot != 0) command_error("--slot chooses the slot of --from-device");
    if (run_settings.check_only) for_each_stencil(command, check_stencil);

    if (!arguments.empty()) refuse_outputs_over_inputs(stencil_name_of(arguments[0]));
    check_output_paths();
    slot = settle_slot(arguments);
    open_trace();
    // Handlers first: a backend may take the keyboard port as it opens.
    platform::install_signal_handlers();
    open_line();
    platform::keystrokes_open();
    if (std::string plain = platform::console_open(); !plain.empty()) tool_message(plain);
    warn_about_stray_options(arguments, 1);

    platform::console_clear();
    write_banner();
    open_stencil(arguments);
    platform::console_write(TRANSLATION_CAPTION);
    platform::console_new_line();
    platform::console_write(LINE_COUNTER_CAPTION);
    translated_image = translate_stencil_file(*stencil_source, stencil_file_name, true);
    write_image_file();
    wait_for_operator();
    announce_download_time();
    download(translated_image, slot);
}
