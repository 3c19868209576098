// Host side of the QEMU check of --press: the key events that the guest
// read from the virtual keyboard's node (its console's "EVENT CODE VALUE"
// MS" lines) must be the preview's events of the same key, in order, as far
// apart as its pauses at least, and type
// the preview's text under each layout named, decoded here through
// libxkbcommon (the guest has no layout data).
//
// press_check STENCIL KEY CONSOLE [LAYOUT]...   exit 0 when they do
#include "platform/keymap.hpp"
#include "stencil/image_elements.hpp"
#include "stencil/preview.hpp"
#include "stencil/translation.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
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
    if (argc < 4) {
        std::fprintf(stderr, "usage: press_check STENCIL KEY CONSOLE [LAYOUT]...\n");
        return 2;
    }
    std::ifstream stencil_file(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(stencil_file)), {});
    stencil::Result result = stencil::translate_text(text);
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    if (result.status != 0 || !stencil::read_image_elements(result.image, contents, refusal)) {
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
    std::vector<long long> pause_before; // of each expected event, in ms
    long long pause = 0;
    for (const touchpad::Played& p : previews.front().played) {
        if (p.step == touchpad::Step::pause) pause += p.delay;
        if (p.step != touchpad::Step::press && p.step != touchpad::Step::release) continue;
        expected.emplace_back(stencil::input_code(p), p.step == touchpad::Step::press);
        pause_before.push_back(pause);
        pause = 0;
    }

    std::ifstream console(argv[3]);
    Events read;
    std::vector<long long> times;
    std::string line;
    while (std::getline(console, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string tag;
        int code = 0, value = 0;
        long long ms = 0;
        if (words >> tag >> code >> value >> ms && tag == "EVENT" && value != 2) {
            read.emplace_back(code, value == 1);
            times.push_back(ms);
        }
    }
    std::printf("PRESS CHECK preview %s\nPRESS CHECK guest   %s\n", shown(expected).c_str(),
                shown(read).c_str());
    bool same = read == expected;
    for (std::size_t i = 1; same && i < times.size(); ++i)
        if (times[i] - times[i - 1] < pause_before[i]) {
            std::printf("PRESS CHECK event %zu came %lld ms after the one before, not %lld\n", i,
                        times[i] - times[i - 1], pause_before[i]);
            same = false;
        } else if (pause_before[i] > 0) {
            std::printf("PRESS CHECK a pause of %lld ms took %lld ms\n", pause_before[i],
                        times[i] - times[i - 1]);
        }
    for (int i = 4; i < argc; ++i) {
        std::string error;
        std::unique_ptr<platform::Keymap> keymap = platform::Keymap::compile(argv[i], error);
        if (!keymap) {
            std::printf("PRESS CHECK %s\n", error.c_str());
            return 1;
        }
        stencil::TypedText typed = [&](std::span<const std::pair<int, bool>> events) {
            return keymap->text_of(events);
        };
        std::string preview =
            stencil::preview_keys(result.image, contents, typed, std::span(&key, 1)).front().text;
        // The preview writes Enter as its sign; the layout gives a carriage return.
        for (std::size_t at; (at = preview.find("⏎")) != std::string::npos;)
            preview.replace(at, std::string("⏎").size(), "\r");
        std::string decoded = keymap->text_of(read);
        auto visible = [](std::string t) {
            for (std::size_t at; (at = t.find('\r')) != std::string::npos;) t.replace(at, 1, "\\r");
            return t;
        };
        std::printf("PRESS CHECK %s: preview \"%s\", guest's events \"%s\"\n", argv[i],
                    visible(preview).c_str(), visible(decoded).c_str());
        same = same && decoded == preview;
    }
    return same ? 0 : 1;
}
