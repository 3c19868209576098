/*
 * Types one key of a stencil image into the system. The key is first expanded into played events
 * by the same preview code that --preview uses; a virtual keyboard is then created with its full
 * key list, and the events are sent to it in order. The first event that cannot be sent ends the
 * run with a status.
 */
#include "press.hpp"

#include "../base/set2_keys.hpp"
#include "../base/status.hpp"
#include "../platform/pause.hpp"
#include "../platform/virtual_keyboard.hpp"
#include "messages.hpp"
#include "preview_mode.hpp"

#include <linux/input-event-codes.h>

#include <vector>

namespace control {

namespace {

// Every key the touchpad can send, so that the system takes the virtual
// keyboard for a full keyboard.
std::vector<int> every_key() {
    // Pause is listed by hand because it carries prefix 0xE1, and the loop builds only prefixes 0
    // and 0xE0.
    std::vector<int> keys{KEY_PAUSE};
    for (const base::Set2Key& key : base::set2_keys()) {
        touchpad::Played p;
        p.prefix = key.extended ? 0xE0 : 0;
        p.code = key.code;
        if (int code = stencil::input_code(p); code != 0) keys.push_back(code);
    }
    return keys;
}

} // namespace

base::Ending press_key(const Run& run, std::span<const std::uint8_t> bytes,
                       const stencil::ImageElements& contents, const std::string& name,
                       const stencil::Result* translation) {
    const unsigned key = run.keys.front();
    std::vector<stencil::KeyPreview> previews =
        stencil::preview_keys(bytes, contents, {}, run.keys);
    // Checked before the keyboard is created, so an undefined key adds no device to the system.
    if (previews.empty())
        return {base::STATUS_IMPROPER_COMMAND,
                "key " + std::to_string(key) + " is not defined in " + name,
                {}};
    say_preview_warnings(previews, name, translation);
    std::string error;
    std::vector<int> keys = every_key();
    std::unique_ptr<platform::VirtualKeyboard> keyboard =
        platform::VirtualKeyboard::create(VIRTUAL_KEYBOARD_NAME, keys, error);
    if (!keyboard) return {base::STATUS_LINE_UNAVAILABLE, error, {}};
    tool_message("typing key " + std::to_string(key) + " of " + name +
                 (keyboard->node().empty() ? "" : " on " + keyboard->node()));
    // A press is a tap: the part between the repeat markers plays once.
    for (const touchpad::Played& p : previews.front().played) {
        // A pause waits here and is then skipped by the next test, as are repeat markers and stray
        // bytes.
        if (p.step == touchpad::Step::pause) platform::pause_ms(p.delay);
        if (p.step != touchpad::Step::press && p.step != touchpad::Step::release) continue;
        int code = stencil::input_code(p);
        if (code == 0) continue;
        if (!keyboard->key(code, p.step == touchpad::Step::press, error))
            return {base::STATUS_LINE_UNAVAILABLE, error, {}};
    }
    return {};
}

} // namespace control
