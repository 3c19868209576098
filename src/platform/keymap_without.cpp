// A build without libxkbcommon (a static one): no layout compiles, and
// --layout says why.
#include "keymap.hpp"

namespace platform {

struct Keymap::Compiled {};

Keymap::Keymap(std::shared_ptr<Compiled> compiled, stencil::Layout layout)
    : compiled_(std::move(compiled)), layout_(std::move(layout)) {}

Keymap::~Keymap() = default;

std::unique_ptr<Keymap> Keymap::compile(const std::string& name, std::string& error) {
    error = "cannot use keyboard layout '" + name +
            "': this tkldr was built without keyboard layouts (TKLDR_LAYOUTS=OFF)";
    return nullptr;
}

std::string Keymap::text_of(std::span<const std::pair<int, bool>>) const {
    return {};
}

} // namespace platform
