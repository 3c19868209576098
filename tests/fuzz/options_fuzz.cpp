// Coverage-guided fuzzing of the command line: whatever the arguments, the
// parser gives a run with its mode, or refuses with words, and settles only
// values the run can use.

#include "control/modes.hpp"
#include "control/options.hpp"
#include "platform/layout_choice.hpp"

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

    control::CommandLine line =
        control::parse_command_line(static_cast<int>(words.size()), argv.data());
    const control::Run& run = line.run;
    if (line.refusal) {
        require(line.refusal->status == 1 && !line.refusal->reason.empty(), "a refusal says why");
        return 0;
    }
    require(run.mode != nullptr, "every command has its mode");
    require(run.device_size == 8192 || run.device_size == 32768, "device size");
    require(run.slot == 1 || run.slot == 2, "slot");
    require(run.device_path.empty() || run.link.kind == control::Link::Kind::emulator,
            "a device file goes with the emulator only");
    for (unsigned key : run.keys) require(key >= 1 && key <= 230, "a key number");
    require(run.columns <= 230, "the picture's columns");
    require(run.keys.size() == 1 || run.mode->run != control::run_press, "--press types one key");
    require(!run.layout || platform::parse_layout_name(*run.layout), "a layout name");
    // "-" is standard input, but for the normal run, whose name always gets
    // its .tpd.
    for (const std::string& stencil : run.stencils)
        require(stencil.ends_with(".tpd") ||
                    (stencil == "-" && run.mode->run != control::run_download),
                "a stencil's file name ends in .tpd, or is standard input");
    return 0;
}
