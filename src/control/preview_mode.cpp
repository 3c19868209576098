/*
 * Turns an image's keys into previews and writes them as text, JSON or a drawing. A run's layout
 * first becomes a function from key events to typed text, which the previews are built with. For a
 * preview, warnings go out before the document, each tied to a stencil element when the
 * translation has a record of the byte's origin. The document then passes through a put function
 * in pieces, so a long one is not held in memory whole.
 */
#include "preview_mode.hpp"

#include "../base/diagnostic.hpp"
#include "../base/set2_keys.hpp"
#include "../base/status.hpp"
#include "../platform/keymap.hpp"
#include "../stencil/drawing.hpp"
#include "messages.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace control {

namespace {

using touchpad::Played;
using touchpad::Step;

// A JSON string: the text quoted and escaped; bytes that are no UTF-8
// become U+FFFD.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One event on one line, so that the document reads as the preview does.
void event_json(std::string& out, const Played& p) {
    switch (p.step) {
    case Step::press:
    case Step::release: {
        // Prefix 0xE1 is not looked up, since the table knows only plain and extended keys; it is
        // named Pause below. A code that the table lacks gets an empty name.
        const base::Set2Key* key =
            p.prefix == 0xE1 ? nullptr : base::set2_key(p.prefix == 0xE0, p.code);
        out += p.step == Step::press ? "{\"type\": \"press\"" : "{\"type\": \"release\"";
        out += ", \"code\": " + std::to_string(p.code);
        out += p.prefix == 0xE0 ? ", \"extended\": true" : ", \"extended\": false";
        // Like raw and at_end below, e1 is written only when true, so a reader must take its
        // absence as false; extended is written either way.
        if (p.prefix == 0xE1) out += ", \"e1\": true";
        out += ", \"input\": " + std::to_string(stencil::input_code(p));
        out += ", \"name\": ";
        out += quoted(p.prefix == 0xE1 ? "Pause" : key != nullptr ? std::string(key->key) : "");
        if (p.raw) out += ", \"raw\": true";
        if (p.at_end) out += ", \"at_end\": true";
        out += '}';
        return;
    }
    case Step::pause:
        out += "{\"type\": \"pause\", \"ms\": " + std::to_string(p.delay) + "}";
        return;
    case Step::repeat_begin:
        out += "{\"type\": \"repeat-begin\"}";
        return;
    case Step::repeat_end:
        out += "{\"type\": \"repeat-end\"}";
        return;
    case Step::stray:
        out += "{\"type\": \"stray\", \"byte\": " + std::to_string(p.code) + "}";
        return;
    }
}

// Where an image offset stands in the stencil: the element that made the
// byte, from the translation's record.
const stencil::SourceElement* element_at(const stencil::Result& translation, std::uint32_t offset) {
    // The range is half open: an element with offset 10 and length 3 owns bytes 10, 11 and 12, and
    // 13 belongs to another. Elements that made no bytes never match, and a translation without
    // recorded elements gives null.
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
            // Reached without a translation and also when no element covers the offset; the
            // warning then names the key instead of a place.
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
            // Drops the text's last character, so the text must not be empty here.
            text.pop_back();
            diagnostic_message(text);
        }
}

stencil::TypedText layout_text(const Run& run, std::string& /*error*/) {
    if (run.keymap) {
        // Only a plain pointer is captured, so the returned function must not outlive the run's
        // keymap. The two functions further down share ownership of theirs.
        const platform::Keymap* own = run.keymap.get();
        return [own](std::span<const std::pair<int, bool>> events) { return own->text_of(events); };
    }
    // Without a layout named, the US one, compiled ahead and waited for
    // when first asked, or compiled now; a build without layouts then shows
    // the keys by name.
    if (std::shared_ptr<const platform::KeymapAhead> ahead = run.shown_keymap)
        return [ahead](std::span<const std::pair<int, bool>> events) {
            // Asked on each call, not when the function is made, so a caller that never needs text
            // does not wait here. A failed compilation gives empty text.
            const std::shared_ptr<const platform::Keymap>& compiled = ahead->get();
            return compiled ? compiled->text_of(events) : std::string();
        };
    std::string unavailable;
    std::shared_ptr<const platform::Keymap> keymap = platform::Keymap::compile("us", unavailable);
    // No layout is not an error: the empty function tells the preview to do without typed text.
    if (!keymap) return {};
    return
        [keymap](std::span<const std::pair<int, bool>> events) { return keymap->text_of(events); };
}

bool put_preview_json(const std::vector<stencil::KeyPreview>& previews,
                      const std::function<bool(std::string_view)>& put) {
    // Each plain press or release is put in JSON once.
    std::vector<std::string> plain(stencil::PLAIN_EVENT_PLACES);
    std::string out = "[";
    // The size is tested after each event, so the buffer may run past 65536 bytes before it is
    // put. The extra 4096 leave room for that: 65530 bytes plus a 60-byte event make 65590, within
    // the 69632 reserved.
    constexpr std::size_t PIECE = std::size_t{1} << 16;
    out.reserve(PIECE + 4096);
    for (const stencil::KeyPreview& k : previews) {
        // The loop variable is a reference, so comparing addresses finds the first element, which
        // takes no comma before it. The lists below do the same.
        out += &k == &previews.front() ? "\n" : ",\n";
        out += "  {\"key\": " + std::to_string(k.key) + ", \"text\": " + quoted(k.text) +
               ", \"bytes\": " + std::to_string(k.bytes) + ", \"events\": [";
        for (const Played& p : k.played) {
            out += &p == &k.played.front() ? "\n    " : ",\n    ";
            if (stencil::plain_event(p)) {
                std::string& line = plain[stencil::plain_event_place(p)];
                // An empty string marks an event not yet written. Events that share a place share
                // this text, so the place must tell apart everything that event_json writes for a
                // plain event.
                if (line.empty()) event_json(line, p);
                out += line;
            } else {
                event_json(out, p);
            }
            if (out.size() >= PIECE) {
                if (!put(out)) return false;
                out.clear();
            }
        }
        // A key without events closes its bracket on the same line, as []; otherwise the bracket
        // gets its own line.
        out += k.played.empty() ? "], \"warnings\": [" : "\n  ], \"warnings\": [";
        for (const stencil::PreviewWarning& w : k.warnings) {
            out += &w == &k.warnings.front() ? "\n    " : ",\n    ";
            out += "{\"rule\": " + quoted(w.rule) + ", \"reason\": " + quoted(w.reason) + "}";
        }
        out += k.warnings.empty() ? "]}" : "\n  ]}";
    }
    out += previews.empty() ? "]\n" : "\n]\n";
    // Puts the remainder, which is the whole document when it never reached a full piece.
    return put(out);
}

base::Ending write_preview(const Run& run, std::span<const std::uint8_t> bytes,
                           const stencil::ImageElements& contents, const std::string& name,
                           const stencil::Result* translation,
                           const std::function<std::optional<stencil::Result>()>& recorded) {
    std::string error;
    stencil::TypedText typed = layout_text(run, error);
    if (!error.empty()) return {base::STATUS_IMPROPER_COMMAND, error, {}};
    std::vector<stencil::KeyPreview> previews =
        stencil::preview_keys(bytes, contents, typed, run.keys);
    std::optional<stencil::Result> with_places;
    bool placed_warning = false;
    for (const stencil::KeyPreview& k : previews)
        for (const stencil::PreviewWarning& w : k.warnings)
            placed_warning |= w.rule != "modifier-held-at-end";
    // Translating again is worth it only for a warning that can be placed. Held modifiers do not
    // count, because say_preview_warnings skips them whenever there is a translation.
    if (placed_warning && translation != nullptr && translation->elements.empty() && recorded) {
        with_places = recorded();
        // The new record is used only if it made the same image; otherwise the warnings' offsets
        // would point at the wrong elements. The result is declared outside this block because
        // translation may point into it until the warnings are said.
        if (with_places && with_places->image == translation->image) translation = &*with_places;
    }
    say_preview_warnings(previews, name, translation);
    StandardOutput out;
    auto put = [&out](std::string_view piece) { return out.put(piece); };
    if (run.format == ReportFormat::json)
        put_preview_json(previews, put);
    else
        stencil::put_preview_text(previews, put);
    // The ending comes from the output itself, which is why the result of put_preview_json is not
    // looked at above.
    return out.end();
}

base::Ending write_drawing(const Run& run, std::span<const std::uint8_t> bytes,
                           const stencil::ImageElements& contents, const stencil::MemoryBar& bar) {
    std::string error;
    stencil::TypedText typed = layout_text(run, error);
    if (!error.empty()) return {base::STATUS_IMPROPER_COMMAND, error, {}};
    // Unlike write_preview, this does not pass run.keys on to preview_keys.
    return write_standard_output(
        stencil::touchpad_drawing(stencil::preview_keys(bytes, contents, typed), bar, run.columns));
}

} // namespace control
