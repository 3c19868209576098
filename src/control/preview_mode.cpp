#include "preview_mode.hpp"

#include "../base/diagnostic.hpp"
#include "../base/set2_keys.hpp"
#include "../base/status.hpp"
#include "../stencil/drawing.hpp"
#include "messages.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace control {

namespace {

using touchpad::Played;
using touchpad::Step;

nlohmann::ordered_json event_json(const Played& p) {
    nlohmann::ordered_json e;
    switch (p.step) {
    case Step::press:
    case Step::release: {
        e["type"] = p.step == Step::press ? "press" : "release";
        e["code"] = p.code;
        e["extended"] = p.prefix == 0xE0;
        if (p.prefix == 0xE1) e["e1"] = true;
        e["input"] = stencil::input_code(p);
        const base::Set2Key* key =
            p.prefix == 0xE1 ? nullptr : base::set2_key(p.prefix == 0xE0, p.code);
        e["name"] = p.prefix == 0xE1 ? "Pause" : key != nullptr ? std::string(key->key) : "";
        if (p.raw) e["raw"] = true;
        if (p.at_end) e["at_end"] = true;
        break;
    }
    case Step::pause:
        e["type"] = "pause";
        e["ms"] = p.delay;
        break;
    case Step::repeat_begin:
        e["type"] = "repeat-begin";
        break;
    case Step::repeat_end:
        e["type"] = "repeat-end";
        break;
    case Step::stray:
        e["type"] = "stray";
        e["byte"] = p.code;
        break;
    }
    return e;
}

// Where an image offset stands in the stencil: the element that made the
// byte, from the translation's record.
const stencil::SourceElement* element_at(const stencil::Result& translation, std::uint32_t offset) {
    for (const stencil::SourceElement& e : translation.elements)
        if (e.image_length > 0 && offset >= e.image_offset &&
            offset < e.image_offset + e.image_length)
            return &e;
    return nullptr;
}

} // namespace

void say_preview_warnings(const std::vector<stencil::KeyPreview>& previews, const std::string& name,
                          const stencil::Result* translation) {
    for (const stencil::KeyPreview& k : previews)
        for (const stencil::PreviewWarning& w : k.warnings) {
            // The translation has warned of a modifier held to the end
            // already, where the stencil presses it.
            if (translation != nullptr && w.rule == "modifier-held-at-end") continue;
            const stencil::SourceElement* at =
                translation != nullptr ? element_at(*translation, w.offset) : nullptr;
            if (at == nullptr) {
                diagnostic_message(name + ": key " + std::to_string(k.key) +
                                   ": warning: " + w.reason + " [" + w.rule + "]");
                continue;
            }
            base::Diagnostic d;
            d.severity = base::Severity::warning;
            d.place = at->begin;
            d.end = at->end;
            d.rule = w.rule;
            d.reason = w.reason + " [" + w.rule + "]";
            std::string text = base::diagnostic_text(name, d);
            text.pop_back();
            diagnostic_message(text);
        }
}

stencil::TypedText layout_text(const Run&, std::string&) {
    return {};
}

std::string preview_json(const std::vector<stencil::KeyPreview>& previews) {
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const stencil::KeyPreview& k : previews) {
        nlohmann::ordered_json key;
        key["key"] = k.key;
        key["text"] = k.text;
        key["bytes"] = k.bytes;
        key["events"] = nlohmann::ordered_json::array();
        for (const Played& p : k.played) key["events"].push_back(event_json(p));
        key["warnings"] = nlohmann::ordered_json::array();
        for (const stencil::PreviewWarning& w : k.warnings)
            key["warnings"].push_back({{"rule", w.rule}, {"reason", w.reason}});
        document.push_back(std::move(key));
    }
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

base::Ending write_preview(const Run& run, std::span<const std::uint8_t> bytes,
                           const stencil::ImageElements& contents, const std::string& name,
                           const stencil::Result* translation) {
    std::string error;
    stencil::TypedText typed = layout_text(run, error);
    if (!error.empty()) return {base::STATUS_IMPROPER_COMMAND, error, {}};
    std::vector<stencil::KeyPreview> previews =
        stencil::preview_keys(bytes, contents, typed, run.keys);
    say_preview_warnings(previews, name, translation);
    return write_standard_output(run.format == ReportFormat::json
                                     ? preview_json(previews)
                                     : stencil::preview_text(previews));
}

base::Ending write_drawing(const Run& run, std::span<const std::uint8_t> bytes,
                           const stencil::ImageElements& contents, const stencil::MemoryBar& bar) {
    std::string error;
    stencil::TypedText typed = layout_text(run, error);
    if (!error.empty()) return {base::STATUS_IMPROPER_COMMAND, error, {}};
    return write_standard_output(
        stencil::touchpad_drawing(stencil::preview_keys(bytes, contents, typed), bar, run.columns));
}

} // namespace control
