#include "keymap.hpp"

#include "../base/set2_keys.hpp"
#include "../base/utf8.hpp"
#include "layout_choice.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// The input layer's key codes stand 8 below the keymap's, as on every
// evdev keyboard.
constexpr xkb_keycode_t EVDEV_OFFSET = 8;

// The keys the touchpad holds for a level: Left Shift (SHIFT_CODE) and
// Right Alt (as <EALT> writes it), as the image sends them.
std::vector<int> level_keys(stencil::Level level) {
    switch (level) {
    case stencil::Level::plain:
        return {};
    case stencil::Level::shift:
        return {KEY_LEFTSHIFT};
    case stencil::Level::altgr:
        return {KEY_RIGHTALT};
    case stencil::Level::shift_altgr:
        return {KEY_RIGHTALT, KEY_LEFTSHIFT};
    }
    return {};
}

bool dead_keysym(xkb_keysym_t sym) {
    return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_longsolidusoverlay;
}

// One code point from UTF-8 that holds exactly one; 0 otherwise.
char32_t only_code_point(const char* text) {
    std::string_view bytes(text);
    if (bytes.empty()) return 0;
    base::Utf8Sequence sequence = base::utf8_sequence(bytes);
    return sequence.fault == base::Utf8Fault::none && sequence.length == bytes.size()
               ? sequence.code
               : 0;
}

// The system's compose rules for dead keys. The locale's file alone, not a
// user's ~/.XCompose: a stencil types the same on every PC with the layout.
std::string system_compose_path() {
    const char* root = std::getenv("XLOCALEDIR");
    return std::string(root != nullptr && *root != '\0' ? root : "/usr/share/X11/locale") +
           "/en_US.UTF-8/Compose";
}

xkb_compose_table* system_compose_table(xkb_context* context, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return nullptr;
    xkb_compose_table* table = xkb_compose_table_new_from_file(
        context, file, "en_US.UTF-8", XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
    std::fclose(file);
    return table;
}

} // namespace

struct Keymap::Compiled {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    bool dead_keys = false; // the layout has some
    std::string compose_path;
    // The system's compose rules, read when a dead key first needs them:
    // they take longer to read than the rest of the layout.
    xkb_compose_table* compose_table() {
        std::call_once(compose_read, [this] {
            compose_path = system_compose_path();
            compose = system_compose_table(context, compose_path);
        });
        return compose;
    }
    ~Compiled() {
        xkb_compose_table_unref(compose);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }

private:
    std::once_flag compose_read;
    xkb_compose_table* compose = nullptr;
};

Keymap::Keymap(std::shared_ptr<Compiled> compiled, stencil::Layout layout)
    : compiled_(std::move(compiled)), layout_(std::move(layout)) {}

Keymap::~Keymap() = default;

std::unique_ptr<Keymap> Keymap::compile(const std::string& name, std::string& error) {
    std::optional<LayoutName> parsed = parse_layout_name(name);
    if (!parsed) {
        error = "'" + name + "' is no keyboard layout name; write a layout as LAYOUT or " +
                "LAYOUT(VARIANT), such as de or de(nodeadkeys)";
        return nullptr;
    }
    auto compiled = std::make_shared<Compiled>();
    // The environment's XKB_DEFAULT_* would change what a name means. The
    // folders of layouts come after the log level is set: libxkbcommon's
    // own log would print on standard error, and the refusals here say it.
    compiled->context = xkb_context_new(static_cast<xkb_context_flags>(
        XKB_CONTEXT_NO_ENVIRONMENT_NAMES | XKB_CONTEXT_NO_DEFAULT_INCLUDES));
    if (compiled->context == nullptr) {
        error = "cannot compile keyboard layout '" + name + "': libxkbcommon has no context";
        return nullptr;
    }
    xkb_context_set_log_level(compiled->context, XKB_LOG_LEVEL_CRITICAL);
    if (xkb_context_include_path_append_default(compiled->context) == 0) {
        error = "cannot compile keyboard layout '" + name + "': libxkbcommon finds no folder " +
                "of keyboard layouts; install xkb-data, or name its folder in XKB_CONFIG_ROOT";
        return nullptr;
    }
    const std::string& layout_name = parsed->layout;
    const std::string& variant = parsed->variant;
    xkb_rule_names names{"evdev", "pc105", layout_name.c_str(), variant.c_str(), ""};
    compiled->keymap =
        xkb_keymap_new_from_names(compiled->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (compiled->keymap == nullptr) {
        error = "unknown keyboard layout '" + name + "': the keyboard layouts of this system " +
                "(xkb-data) have no layout '" + layout_name + "'" +
                (variant.empty() ? std::string() : " with the variant '" + variant + "'");
        return nullptr;
    }

    // Every key at every level, the main block before the keypad and fewer
    // modifiers before more, so that a character keeps its simplest typing.
    stencil::Layout layout(name);
    struct Dead {
        stencil::KeyLevel key;
        xkb_keysym_t sym;
    };
    std::vector<Dead> dead;
    for (bool keypad : {false, true}) {
        for (int l = 0; l < stencil::LEVEL_COUNT; ++l) {
            auto level = static_cast<stencil::Level>(l);
            xkb_state* state = xkb_state_new(compiled->keymap);
            for (int held : level_keys(level))
                xkb_state_update_key(state, static_cast<xkb_keycode_t>(held) + EVDEV_OFFSET,
                                     XKB_KEY_DOWN);
            for (const base::Set2Key& key : base::set2_keys()) {
                if (key.keypad != keypad) continue;
                xkb_keycode_t code = key.input + EVDEV_OFFSET;
                stencil::KeyLevel at{key.extended, key.code, level};
                char32_t c = xkb_state_key_get_utf32(state, code);
                if (stencil::text_character(c)) {
                    layout.add({at, false}, c);
                    continue;
                }
                xkb_keysym_t sym = xkb_state_key_get_one_sym(state, code);
                if (dead_keysym(sym)) dead.push_back({at, sym});
            }
            xkb_state_unref(state);
        }
    }
    // A character that only a dead key gives: the dead key, then Space.
    // Without the rules such a character is missing, and the refusal of it
    // says why, not only that the layout has it not.
    compiled->dead_keys = !dead.empty();
    if (compiled->dead_keys)
        layout.add_later([compiled, dead = std::move(dead)] {
            stencil::Layout::Later later;
            xkb_compose_table* table = compiled->compose_table();
            if (table == nullptr) {
                later.missing = "the characters of its dead keys need the compose rules " +
                                compiled->compose_path + ", which cannot be read (install " +
                                "libx11-data, or name their folder in XLOCALEDIR)";
                return later;
            }
            xkb_compose_state* compose = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
            for (const Dead& d : dead) {
                xkb_compose_state_reset(compose);
                xkb_compose_state_feed(compose, d.sym);
                xkb_compose_state_feed(compose, XKB_KEY_space);
                if (xkb_compose_state_get_status(compose) != XKB_COMPOSE_COMPOSED) continue;
                char text[16];
                xkb_compose_state_get_utf8(compose, text, sizeof text);
                char32_t c = only_code_point(text);
                if (stencil::text_character(c)) later.added.push_back({{d.key, true}, c});
            }
            xkb_compose_state_unref(compose);
            return later;
        });
    return std::unique_ptr<Keymap>(new Keymap(std::move(compiled), std::move(layout)));
}

std::string Keymap::text_of(std::span<const std::pair<int, bool>> events) const {
    std::string text;
    xkb_state* state = xkb_state_new(compiled_->keymap);
    xkb_compose_table* table = compiled_->dead_keys ? compiled_->compose_table() : nullptr;
    xkb_compose_state* compose =
        table != nullptr ? xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS) : nullptr;
    char buffer[64];
    for (const auto& [input, pressed] : events) {
        auto code = static_cast<xkb_keycode_t>(input) + EVDEV_OFFSET;
        if (!pressed) {
            xkb_state_update_key(state, code, XKB_KEY_UP);
            continue;
        }
        xkb_keysym_t sym = xkb_state_key_get_one_sym(state, code);
        bool taken = false;
        if (compose != nullptr &&
            xkb_compose_state_feed(compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
            switch (xkb_compose_state_get_status(compose)) {
            case XKB_COMPOSE_COMPOSING:
            case XKB_COMPOSE_CANCELLED:
                taken = true;
                break;
            case XKB_COMPOSE_COMPOSED:
                xkb_compose_state_get_utf8(compose, buffer, sizeof buffer);
                text += buffer;
                xkb_compose_state_reset(compose);
                taken = true;
                break;
            case XKB_COMPOSE_NOTHING:
                break;
            }
            if (xkb_compose_state_get_status(compose) == XKB_COMPOSE_CANCELLED)
                xkb_compose_state_reset(compose);
        }
        if (!taken) {
            xkb_state_key_get_utf8(state, code, buffer, sizeof buffer);
            text += buffer;
        }
        xkb_state_update_key(state, code, XKB_KEY_DOWN);
    }
    xkb_compose_state_unref(compose);
    xkb_state_unref(state);
    return text;
}

} // namespace platform
