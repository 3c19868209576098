// Host side of the QEMU check of --press: the key events that the guest
// read from the virtual keyboard's node (its console's "EVENT CODE VALUE"
// lines) must be the preview's events of the same key, in order.
//
// press_check STENCIL KEY CONSOLE   exit 0 when they are
#include "stencil/image_elements.hpp"
#include "stencil/preview.hpp"
#include "stencil/translation.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Events = std::vector<std::pair<int, bool>>;

std::string shown(const Events& events) {
    std::string text;
    for (const auto& [code, pressed] : events)
        text += (pressed ? "+" : "-") + std::to_string(code) + " ";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: press_check STENCIL KEY CONSOLE\n");
        return 2;
    }
    std::ifstream stencil_file(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(stencil_file)), {});
    stencil::Result result = stencil::translate_text(text);
    ImageElements contents;
    ImageRefusal refusal;
    if (result.status != 0 || !read_image_elements(result.image, contents, refusal)) {
        std::printf("PRESS CHECK: %s does not translate\n", argv[1]);
        return 1;
    }
    const unsigned key = static_cast<unsigned>(std::stoul(argv[2]));
    std::vector<stencil::KeyPreview> previews =
        stencil::preview_keys(result.image, contents, {}, std::span(&key, 1));
    if (previews.empty()) {
        std::printf("PRESS CHECK: key %u is not defined\n", key);
        return 1;
    }
    Events expected;
    for (const touchpad::Played& p : previews.front().played)
        if (p.step == touchpad::Step::press || p.step == touchpad::Step::release)
            expected.emplace_back(stencil::input_code(p), p.step == touchpad::Step::press);

    std::ifstream console(argv[3]);
    Events read;
    std::string line;
    while (std::getline(console, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string tag;
        int code = 0, value = 0;
        if (words >> tag >> code >> value && tag == "EVENT" && value != 2)
            read.emplace_back(code, value == 1);
    }
    std::printf("PRESS CHECK preview %s\nPRESS CHECK guest   %s\n", shown(expected).c_str(),
                shown(read).c_str());
    return read == expected ? 0 : 1;
}
