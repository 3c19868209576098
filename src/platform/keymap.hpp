// A keyboard layout of the PC as Linux desktops name it ("us", "de",
// "de(nodeadkeys)", "ch(fr)"), compiled once with the evdev rules from the
// system's layout data: what each key types, and what a sequence of key
// events types. The only place that speaks to libxkbcommon; nothing of it
// shows through this header.
//
// The translation takes layout(); the preview feeds text_of(). Both are
// held to by other modules: keep them stable.
#pragma once

#include "../stencil/layout.hpp"

#include <future>
#include <memory>
#include <optional>
#include <pthread.h>
#include <span>
#include <string>
#include <utility>

namespace platform {

class Keymap {
public:
    // The layout `name` compiled, or nullptr with `error` saying why in
    // words that name it: "unknown keyboard layout 'xx' ...".
    static std::unique_ptr<Keymap> compile(const std::string& name, std::string& error);
    ~Keymap();
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    const std::string& name() const { return layout_.name(); }

    // Which key and level types each character, and what each key types at
    // each level: filled once, at the compile.
    const stencil::Layout& layout() const { return layout_; }

    // The UTF-8 text that the events type, each a Linux key code (KEY_A)
    // and whether it is pressed (true) or released, from a keyboard with no
    // key held and no lock on. What the layout gives is taken as it is:
    // Enter types "\r", Tab "\t"; a dead key waits for the next key and
    // gives what the two compose (a dead key then Space gives the accent).
    std::string text_of(std::span<const std::pair<int, bool>> events) const;

private:
    struct Compiled;
    explicit Keymap(std::shared_ptr<Compiled> compiled, stencil::Layout layout);
    std::shared_ptr<Compiled> compiled_; // the layout's dead keys read it later too
    stencil::Layout layout_;
};

// A layout compiled on a thread of its own while the caller goes on, for a
// run that reads its stencil first and needs the layout only then.
class KeymapAhead {
public:
    explicit KeymapAhead(const std::string& name);
    // Waits for the thread.
    ~KeymapAhead();
    KeymapAhead(const KeymapAhead&) = delete;
    KeymapAhead& operator=(const KeymapAhead&) = delete;

    // Waits for the compile: the keymap, or nullptr where the layout does
    // not compile.
    const std::shared_ptr<const Keymap>& get() const { return compiled_.get(); }

private:
    std::shared_future<std::shared_ptr<const Keymap>> compiled_;
    std::optional<pthread_t> thread_;
};

} // namespace platform
