#include "options.hpp"

#include "../platform/keyboard_line/line_emulator.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <getopt.h>

namespace {

enum class Value { none, required, optional };

// Applies an option's value to the run; gives what is wrong with it, or "".
using Apply = std::string (*)(const std::string& value, CommandLine& line, RunSettings& settings);

struct OptionRow {
    const char* name;
    char short_name; // 0: long form only
    Value value;
    const char* value_name; // as --help shows it
    const char* help;       // lines of --help, split at '\n'
    Apply apply;
};

// Every option of the tool, in the order --help lists them. A new option is
// one row here.
constexpr OptionRow OPTIONS[] = {
    {"check", 0, Value::none, "",
     "translate only: no screen, no tones, no device; for each\n"
     "STENCIL, named with or without .tpd, report\n"
     "\"NAME.tpd: OK, ...\" or \"NAME.tpd:LINE:COL: error: ...\";\n"
     "the exit status is the worst of them",
     [](const std::string&, CommandLine&, RunSettings& s) {
         s.check_only = true;
         return std::string();
     }},
    {"image", 0, Value::required, "FILE", "also write the translated stencil image to FILE",
     [](const std::string& v, CommandLine&, RunSettings& s) {
         s.image_path = v;
         return std::string();
     }},
    {"device", 0, Value::required, "FILE",
     "keep the emulated touchpad's memory in FILE (8192 or\n"
     "32768 bytes); a missing FILE becomes a new device",
     [](const std::string& v, CommandLine&, RunSettings& s) {
         s.device_path = v;
         return std::string();
     }},
    {"device-size", 0, Value::required, "8K|32K", "memory of a new emulated touchpad (default 32K)",
     [](const std::string& v, CommandLine&, RunSettings& s) {
         if (v == "8K" || v == "8k" || v == "8192")
             s.device_size = 8192;
         else if (v == "32K" || v == "32k" || v == "32768")
             s.device_size = 32768;
         else
             return "--device-size takes 8K or 32K, not '" + v + "'";
         return std::string();
     }},
    {"list", 0, Value::none, "",
     "inspect: list each key's definition, element by\n"
     "element, with image offsets and bytes",
     [](const std::string&, CommandLine&, RunSettings& s) {
         s.list = true;
         return std::string();
     }},
    {"decompile", 0, Value::none, "",
     "inspect: write a stencil (CR LF line ends) that\n"
     "translates back to the same image",
     [](const std::string&, CommandLine&, RunSettings& s) {
         s.decompile = true;
         return std::string();
     }},
    {"from-image", 0, Value::required, "FILE",
     "inspect the image in FILE, as --image writes it,\n"
     "instead of a stencil",
     [](const std::string& v, CommandLine&, RunSettings& s) {
         s.from_image = v;
         return std::string();
     }},
    {"from-device", 0, Value::required, "FILE",
     "inspect the image in a slot of the emulated touchpad's\n"
     "device file FILE; with --image FILE2, back it up",
     [](const std::string& v, CommandLine&, RunSettings& s) {
         s.from_device = v;
         return std::string();
     }},
    {"slot", 0, Value::required, "1|2", "the slot of --from-device (default 1)",
     [](const std::string& v, CommandLine&, RunSettings& s) {
         if (v != "1" && v != "2") return "--slot takes 1 or 2, not '" + v + "'";
         s.from_slot = static_cast<std::uint8_t>(v[0] - '0');
         return std::string();
     }},
    {"trace", 0, Value::required, "FILE", "write a timed record of the keyboard line to FILE",
     [](const std::string& v, CommandLine&, RunSettings& s) {
         s.trace_path = v;
         return std::string();
     }},
    {"link", 0, Value::required, "LINK",
     "the keyboard line: 'emulator', the built-in emulated\n"
     "touchpad (the default); 'evdev[=PATH]', the AT\n"
     "keyboard's event node (found by itself without PATH;\n"
     "group 'input'); 'serio[=PORT]', the raw keyboard port\n"
     "(default serio0; root)",
     [](const std::string& v, CommandLine&, RunSettings& s) {
         std::string kind = v.substr(0, v.find('='));
         if (kind != "emulator" && kind != "evdev" && kind != "serio")
             return "--link takes emulator, evdev[=PATH] or serio[=PORT], not '" + v + "'";
         if (kind == "emulator" && v.size() > kind.size()) {
             std::string error;
             platform::parse_emulator_faults(v.substr(kind.size() + 1), error);
             if (!error.empty()) return "--link " + v + ": " + error;
         }
         s.link = v;
         return std::string();
     }},
    {"verify", 0, Value::none, "",
     "after a download, read the slot back and compare it\n"
     "with what was sent (status 12 where it differs)",
     [](const std::string&, CommandLine&, RunSettings& s) {
         s.verify = true;
         return std::string();
     }},
    {"restore-keyboard", 0, Value::optional, "PORT",
     "give PORT (default serio0) back to the keyboard driver\n"
     "after a serio run that was killed, and end",
     [](const std::string& v, CommandLine& line, RunSettings&) {
         line.request = Request::restore_keyboard;
         if (!v.empty()) line.port = v;
         return std::string();
     }},
    {"help", 'h', Value::none, "", "show this help and end",
     [](const std::string&, CommandLine& line, RunSettings&) {
         if (line.request == Request::run) line.request = Request::help;
         return std::string();
     }},
    {"version", 'V', Value::none, "", "show the version and end",
     [](const std::string&, CommandLine& line, RunSettings&) {
         if (line.request == Request::run) line.request = Request::version;
         return std::string();
     }},
};

constexpr std::size_t OPTION_COUNT = std::size(OPTIONS);

// getopt_long's code for a row: its letter, or a number above every letter.
int code_of(std::size_t row) {
    return OPTIONS[row].short_name != 0 ? OPTIONS[row].short_name : 256 + static_cast<int>(row);
}

const OptionRow* row_of_code(int code) {
    for (std::size_t i = 0; i < OPTION_COUNT; ++i)
        if (code_of(i) == code) return &OPTIONS[i];
    return nullptr;
}

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "unknown option '--chek'; did you mean '--check'?", or ambiguous, for the
// long option that getopt_long refused in `argument`.
std::string unknown_long_option(const std::string& argument) {
    if (!argument.starts_with("--")) return "unknown option '" + argument + "'";
    std::string typed = argument.substr(2, argument.find('=') - 2);
    std::vector<std::string> starting;
    for (const OptionRow& row : OPTIONS)
        if (std::string(row.name).starts_with(typed)) starting.push_back(row.name);
    if (starting.size() > 1) {
        std::string message = "option '--" + typed + "' is ambiguous; it could be";
        for (std::size_t i = 0; i < starting.size(); ++i)
            message += (i == 0                     ? " '--"
                        : i + 1 == starting.size() ? " or '--"
                                                   : ", '--") +
                       starting[i] + "'";
        return message;
    }
    std::string message = "unknown option '--" + typed + "'";
    const OptionRow* nearest = nullptr;
    std::size_t best = 0;
    for (const OptionRow& row : OPTIONS) {
        std::size_t distance = edit_distance(typed, row.name);
        if (nearest == nullptr || distance < best) {
            nearest = &row;
            best = distance;
        }
    }
    // Beyond a third of the word the "nearest" option is only a guess.
    if (nearest != nullptr && best <= std::max<std::size_t>(2, typed.size() / 3))
        message += "; did you mean '--" + std::string(nearest->name) + "'?";
    return message;
}

std::string refused_option(int code, const std::string& argument) {
    if (const OptionRow* row = row_of_code(optopt))
        return code == ':' ? "option '--" + std::string(row->name) + "' needs a value"
                           : "option '--" + std::string(row->name) + "' takes no value";
    if (optopt != 0) return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    return unknown_long_option(argument);
}

} // namespace

CommandLine parse_command_line(int argc, char** argv, RunSettings& settings) {
    std::string short_options = "+:"; // stop at the first operand; ':' tells a missing value
    std::array<option, OPTION_COUNT + 1> long_options{};
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) {
        const OptionRow& row = OPTIONS[i];
        int has_arg = row.value == Value::none       ? no_argument
                      : row.value == Value::required ? required_argument
                                                     : optional_argument;
        long_options[i] = {row.name, has_arg, nullptr, code_of(i)};
        if (row.short_name != 0) {
            short_options += row.short_name;
            if (row.value == Value::required) short_options += ':';
            if (row.value == Value::optional) short_options += "::";
        }
    }

    CommandLine line;
    opterr = 0; // refusals are worded here
    optind = 0; // a fresh scan, as for a new process
    int code;
    while ((code = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr)) !=
           -1) {
        if (code == '?' || code == ':') {
            line.request = Request::refused;
            line.refusal = refused_option(code, optind > 0 ? argv[optind - 1] : "");
            return line;
        }
        const OptionRow* row = row_of_code(code);
        std::string value = optarg != nullptr ? optarg : "";
        if (row->value == Value::required && value.empty()) {
            line.request = Request::refused;
            line.refusal = "option '--" + std::string(row->name) + "' needs a value";
            return line;
        }
        if (std::string refusal = row->apply(value, line, settings); !refusal.empty()) {
            line.request = Request::refused;
            line.refusal = refusal;
            return line;
        }
    }
    line.operands.assign(argv + optind, argv + argc);
    line.dashes = optind > 1 && std::strcmp(argv[optind - 1], "--") == 0;

    // "--restore-keyboard serio1": the port is a word of its own.
    if (line.request == Request::restore_keyboard && !line.port && !line.operands.empty())
        line.port = line.operands.front();
    if (line.request == Request::run && !settings.device_path.empty() &&
        settings.link.rfind("emulator", 0) != 0) {
        line.request = Request::refused;
        line.refusal = "--device keeps an emulated touchpad; it does not go with --link " +
                       settings.link.substr(0, settings.link.find('='));
    }
    return line;
}

std::string usage_text() {
    constexpr std::size_t HELP_COLUMN = 24;
    std::string text =
        "Usage: tkldr [OPTION]... STENCIL [SLOT]\n"
        "       tkldr --check [OPTION]... STENCIL...\n"
        "       tkldr --list|--decompile|--image OUT... STENCIL\n"
        "       tkldr --list|--decompile|--image OUT... --from-image FILE\n"
        "       tkldr --list|--decompile|--image OUT... --from-device FILE [--slot N]\n"
        "       tkldr --restore-keyboard [PORT]\n"
        "Translate the stencil STENCIL.tpd for the TOLVERAN touchpad and load it "
        "into\n"
        "slot 1 (the default) or slot 2 of the touchpad's memory, over the keyboard "
        "line.\n"
        "\n"
        "Options come before STENCIL ('--' ends them); an option after it is ignored,\n"
        "with a warning. A long option may be shortened while it stays unique.\n"
        "\n"
        "Options:\n";
    for (const OptionRow& row : OPTIONS) {
        std::string left = "  ";
        if (row.short_name != 0) left += std::string("-") + row.short_name + ", ";
        left += std::string("--") + row.name;
        if (row.value == Value::required) left += std::string(" ") + row.value_name;
        if (row.value == Value::optional) left += std::string(" [") + row.value_name + "]";
        std::string help = row.help;
        std::size_t start = 0;
        bool first = true;
        while (start <= help.size()) {
            std::size_t end = help.find('\n', start);
            if (end == std::string::npos) end = help.size();
            std::string lead = first ? left : "";
            if (first && lead.size() + 1 > HELP_COLUMN) {
                text += lead + "\n";
                lead.clear();
            }
            lead.resize(HELP_COLUMN, ' ');
            text += lead + help.substr(start, end - start) + "\n";
            first = false;
            start = end + 1;
        }
    }
    text += "\n"
            "Exit status: 0 when the download succeeded (or the check passed); otherwise the\n"
            "status code: 1 improper command, 2 error in the stencil, 3 incompatible\n"
            "version, 5 insufficient memory in the touchpad, 6 stencil too large,\n"
            "7 keystroke input ended, 8 keyboard line or device file not usable,\n"
            "9 the keyboard stopped acknowledging settings; for an inspection also\n"
            "10 not an image that a stencil translates to, 11 the device file's slot is\n"
            "empty or not placed sensibly.\n";
    return text;
}

std::vector<std::string> stray_options(const std::vector<std::string>& operands) {
    std::vector<std::string> stray;
    for (const std::string& operand : operands)
        if (operand.size() >= 2 && operand[0] == '-' && !(operand[1] >= '0' && operand[1] <= '9'))
            stray.push_back(operand);
    return stray;
}
