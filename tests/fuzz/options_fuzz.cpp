// Coverage-guided fuzzing of the command line: whatever the arguments, the
// parser gives a request that the driver can act on, refuses with words,
// and settles only values the run can use.

#include "control/options.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken command line: %s\n", what);
        std::abort();
    }
}

} // namespace

// The input is the argument list, the arguments split at NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"tkldr"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    RunSettings settings;
    CommandLine line = parse_command_line(static_cast<int>(words.size()), argv.data(), settings);
    require(line.operands.size() < words.size(), "operands come from the arguments");
    for (std::size_t i = 0; i < line.operands.size(); ++i)
        require(line.operands[i] == words[words.size() - line.operands.size() + i],
                "operands are the tail of the arguments, in order");
    if (line.request == Request::refused) {
        require(!line.refusal.empty(), "a refusal says why");
        return 0;
    }
    require(line.refusal.empty(), "no refusal without the request");
    require(settings.device_size == 8192 || settings.device_size == 32768, "device size");
    std::string kind = settings.link.substr(0, settings.link.find('='));
    require(settings.link == "emulator" || kind == "evdev" || kind == "serio", "link");
    if (line.request == Request::run)
        require(settings.device_path.empty() || settings.link == "emulator",
                "a device file goes with the emulator only");
    for (const std::string& stray : stray_options(line.operands))
        require(stray.size() >= 2 && stray[0] == '-', "stray options look like options");
    return 0;
}
