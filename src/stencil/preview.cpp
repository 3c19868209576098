#include "preview.hpp"

#include "../base/numbers.hpp"
#include "../base/set2_keys.hpp"
#include "image.hpp"
#include "key_tables.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace stencil {

namespace {

using touchpad::Played;
using touchpad::Step;

constexpr std::uint8_t E0 = 0xE0, E1 = 0xE1;
constexpr std::uint8_t LEFT_SHIFT = 0x12, RIGHT_SHIFT = 0x59, LEFT_CTRL = 0x14, LEFT_ALT = 0x11;
constexpr std::uint8_t GUI_LEFT = 0x1F, GUI_RIGHT = 0x27, SPACE = 0x29;

bool is_key(const Played& p) {
    return p.step == Step::press || p.step == Step::release;
}

bool modifier(const Played& p) {
    return is_key(p) && p.prefix != E1 && touchpad::is_modifier(p.prefix == E0, p.code);
}

bool same_key(const Played& a, const Played& b) {
    return a.prefix == b.prefix && a.code == b.code;
}

// The key-name token that presses the key, "<F7>"; the key's own name where
// no token has its bytes, as for Pause sent raw.
std::string key_token(const Played& p) {
    for (const KeyName& row : key_names) {
        if (row.length == 0) continue;
        if (p.prefix == E0 ? row.length == 2 && row.bytes[0] == EXT_MARK && row.bytes[1] == p.code
                           : p.prefix == 0 && row.length == 1 && row.bytes[0] == p.code)
            return "<" + std::string(row.name) + ">";
    }
    if (p.prefix == E1) return "<Pause>";
    if (const base::Set2Key* key = base::set2_key(p.prefix == E0, p.code))
        return "<" + std::string(key->key) + ">";
    return "<" + base::hex(p.code, 2) + ">";
}

// The keys by prefix and code, looked up once: a preview asks for every
// event's key.
const base::Set2Key* key_of(const Played& p) {
    static const auto table = [] {
        std::array<const base::Set2Key*, 512> keys{};
        for (const base::Set2Key& key : base::set2_keys())
            keys[(key.extended ? 256 : 0) + key.code] = &key;
        return keys;
    }();
    if (p.prefix == E1) return nullptr;
    return table[(p.prefix == E0 ? 256 : 0) + p.code];
}

std::string_view key_words(const Played& p) {
    if (p.prefix == E1) return "Pause";
    if (const base::Set2Key* key = key_of(p)) return key->key;
    return "no key of the table";
}

using Events = std::vector<std::pair<int, bool>>;

void add(Events& events, const Played& p) {
    if (int code = input_code(p); code != 0) events.emplace_back(code, p.step == Step::press);
}

// The held modifiers around a key's press and release, as a keyboard at
// rest needs them to type what the key types at that moment.
void append_around(Events& events, const std::vector<Played>& held, std::span<const Played> inner) {
    for (const Played& m : held) add(events, m);
    for (const Played& p : inner) add(events, p);
    for (auto m = held.rbegin(); m != held.rend(); ++m) {
        Played up = *m;
        up.step = Step::release;
        add(events, up);
    }
}

Events around(const std::vector<Played>& held, std::span<const Played> inner) {
    Events events;
    append_around(events, held, inner);
    return events;
}

bool printable_text(const std::string& text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

// The shown text of a plain tap (a press at once followed by its release)
// under the modifiers held, by the tap and those modifiers in the order of
// their presses: a stencil taps the same few keys under the same few holds
// again and again, so each is put in words once per preview.
class Taps {
public:
    static constexpr std::uint64_t NOT_PLAIN = UINT64_MAX;

    // The key of a tap, or NOT_PLAIN.
    static std::uint64_t key(const std::vector<Played>& held, std::span<const Played> inner) {
        if (inner.size() != 2) return NOT_PLAIN;
        const Played& down = inner[0];
        const Played& up = inner[1];
        if (down.raw || up.raw || down.prefix == E1) return NOT_PLAIN;
        const std::uint64_t tapped = (down.prefix == E0 ? 256U : 0U) | down.code;
        // Under no modifier or one, a place in the table; under more, nine
        // bits of the key, four of each held modifier's place among the
        // eight, then how many are held, for the map.
        if (held.empty()) return tapped * 9;
        if (held.size() == 1 && modifier_place(held.front()) < 8)
            return tapped * 9 + 1 + modifier_place(held.front());
        std::uint64_t k = tapped;
        for (const Played& m : held) k = k << 4 | modifier_place(m);
        return TABLE_SIZE + (k << 4 | held.size());
    }
    // The shown text of a plain tap of the key under no modifier, where it
    // is known.
    const std::string* find_alone(const Played& down) const {
        const std::uint32_t at = table_[((down.prefix == E0 ? 256U : 0U) | down.code) * 9];
        return at != 0 ? &shown_[at - 1] : nullptr;
    }
    const std::string* find(std::uint64_t k) const {
        if (k < TABLE_SIZE) return table_[k] != 0 ? &shown_[table_[k] - 1] : nullptr;
        auto found = more_.find(k);
        return found == more_.end() ? nullptr : &shown_[found->second];
    }
    void keep(std::uint64_t k, std::string shown) {
        shown_.push_back(std::move(shown));
        if (k < TABLE_SIZE)
            table_[k] = static_cast<std::uint32_t>(shown_.size());
        else
            more_.emplace(k, shown_.size() - 1);
    }

private:
    static constexpr std::uint64_t TABLE_SIZE = 512 * 9;

    static std::uint64_t modifier_place(const Played& m) {
        constexpr std::uint8_t PLAIN[] = {LEFT_ALT, LEFT_SHIFT, LEFT_CTRL, RIGHT_SHIFT};
        constexpr std::uint8_t EXTENDED[] = {LEFT_ALT, LEFT_CTRL, GUI_LEFT, GUI_RIGHT};
        const std::uint8_t* row = m.prefix == E0 ? EXTENDED : PLAIN;
        for (std::uint64_t i = 0; i < 4; ++i)
            if (row[i] == m.code) return (m.prefix == E0 ? 4 : 0) + i;
        return 8; // held are modifiers only: none comes here
    }

    std::vector<std::uint32_t> table_ = std::vector<std::uint32_t>(TABLE_SIZE, 0); // 1 + index
    std::unordered_map<std::uint64_t, std::size_t> more_;
    std::vector<std::string> shown_;
};

// Builds the shown text of one definition, chunk by chunk: each key that is
// not a modifier, with the modifiers held at its press. A dead key's chunk
// stays pending and goes in front of the next, so that the two compose.
class Shown {
public:
    Shown(const TypedText& typed, Taps& taps) : typed_(typed), taps_(taps) {}

    void add_key(const std::vector<Played>& held, std::span<const Played> inner) {
        // A tap with no dead key before it types what it typed before.
        const std::uint64_t tap = pending_.empty() ? Taps::key(held, inner) : Taps::NOT_PLAIN;
        if (tap != Taps::NOT_PLAIN) {
            if (const std::string* shown = taps_.find(tap)) {
                text += *shown;
                return;
            }
        }
        const std::size_t before = text.size();
        put_key(held, inner);
        if (tap != Taps::NOT_PLAIN && pending_.empty()) taps_.keep(tap, text.substr(before));
    }

    std::string text;
    // No dead key waits for the next.
    bool idle() const { return pending_.empty(); }

private:
    void put_key(const std::vector<Played>& held, std::span<const Played> inner) {
        const Played& key = inner.front();
        bool ctrl = false, alt = false, super = false, shift = false;
        for (const Played& m : held) {
            ctrl |= m.code == LEFT_CTRL;
            alt |= m.code == LEFT_ALT && m.prefix == 0;
            super |= m.prefix == E0 && (m.code == GUI_LEFT || m.code == GUI_RIGHT);
            shift |= m.prefix == 0 && (m.code == LEFT_SHIFT || m.code == RIGHT_SHIFT);
        }
        // One buffer for every chunk of the definition.
        Events& chunk = chunk_;
        chunk.assign(pending_.begin(), pending_.end());
        append_around(chunk, held, inner);
        std::string typed = typed_ ? typed_(chunk) : std::string();
        if (typed.empty() && typed_ && !ctrl && !alt && !super && dead(chunk)) {
            pending_ = chunk;
            return;
        }
        pending_.clear();
        if (!ctrl && !alt && !super) {
            if (typed == "\r")
                text += "⏎";
            else if (printable_text(typed))
                text += typed;
            else
                text += (shift ? "Shift+" : "") + key_token(key);
            return;
        }
        // A shortcut: the modifiers by name, and the key by what it types
        // without them.
        std::vector<Played> plain;
        for (const Played& m : held)
            if (m.code != LEFT_CTRL && !(m.code == LEFT_ALT && m.prefix == 0) &&
                !(m.prefix == E0 && (m.code == GUI_LEFT || m.code == GUI_RIGHT)))
                plain.push_back(m);
        std::string label = typed_ ? typed_(around(plain, inner)) : std::string();
        if (label.size() == 1 && label[0] >= 'a' && label[0] <= 'z')
            label[0] = static_cast<char>(label[0] - 'a' + 'A');
        if (!printable_text(label)) {
            label = key_token(key);
            label = label.substr(1, label.size() - 2);
        } else if (label.size() == 1 && label[0] >= 'A' && label[0] <= 'Z') {
            shift = false; // the capital already says it
        }
        text += std::string(ctrl ? "Ctrl+" : "") + (alt ? "Alt+" : "") + (super ? "Super+" : "") +
                (shift ? "Shift+" : "") + label;
    }

    // A key that types nothing alone, and with Space behind it something
    // other than a blank, is a dead key.
    bool dead(const Events& chunk) const {
        Played space;
        space.code = SPACE;
        Events with_space = chunk;
        add(with_space, space);
        space.step = Step::release;
        add(with_space, space);
        std::string typed = typed_(with_space);
        return !typed.empty() && typed != " ";
    }

    const TypedText& typed_;
    Taps& taps_;
    Events pending_;
    Events chunk_;
};

std::string shown_text(const std::vector<Played>& played, const TypedText& typed, Taps& taps) {
    Shown shown(typed, taps);
    shown.text.reserve(played.size() / 2); // a tap is two events and one character, mostly
    std::vector<Played> held;
    // The text of a run of such taps, on its way into the shown text.
    char run[64];
    std::size_t in_run = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const Played& p = played[i];
        // Most keys are taps under no modifier, typed before: the way
        // through for them is short.
        if (p.step == Step::press && held.empty() && i + 1 < played.size() && shown.idle()) {
            const Played& up = played[i + 1];
            if (up.step == Step::release && same_key(up, p) && !p.raw && !up.raw &&
                p.prefix != E1 && !touchpad::is_modifier(p.prefix == E0, p.code)) {
                if (const std::string* known = taps.find_alone(p)) {
                    if (known->size() > sizeof run - in_run) {
                        shown.text.append(run, in_run);
                        in_run = 0;
                    }
                    if (known->size() == 1)
                        run[in_run++] = known->front();
                    else if (known->size() <= sizeof run)
                        in_run += known->copy(run + in_run, known->size());
                    else
                        shown.text += *known;
                    ++i;
                    continue;
                }
            }
        }
        if (in_run != 0) {
            shown.text.append(run, in_run);
            in_run = 0;
        }
        if (!is_key(p)) continue;
        if (modifier(p)) {
            auto down = std::find_if(held.begin(), held.end(),
                                     [&](const Played& h) { return same_key(h, p); });
            if (p.step == Step::press && down == held.end()) held.push_back(p);
            if (p.step == Step::release && down != held.end()) held.erase(down);
            continue;
        }
        if (p.step != Step::press) continue;
        std::size_t j = i + 1;
        while (j < played.size() && !(played[j].step == Step::release && same_key(played[j], p)))
            ++j;
        if (j == played.size()) j = i; // a raw make code without its break
        shown.add_key(held, std::span(played).subspan(i, j - i + 1));
    }
    shown.text.append(run, in_run);
    return std::move(shown.text);
}

// A character typed with Shift inside a held <SHIFT>: its first
// SHIFT_CODE releases the held Shift, so its key types unshifted. That is
// Shift around the key, and on a layout also inside Right Alt's.
void shift_in_held_shift(std::span<const std::uint8_t> bytes, const ImageElements& contents,
                         std::size_t first, std::size_t end, std::vector<PreviewWarning>& out) {
    bool held = false;
    for (std::size_t i = first; i < end; ++i) {
        const Element& e = contents.elements[i];
        if (e.kind != ElementKind::key_name && e.kind != ElementKind::text) continue;
        unsigned shifts = 0; // the element's own presses and releases of Shift
        for (std::uint32_t b = 0; b < e.length; ++b)
            if (bytes[e.offset + b] == SHIFT_CODE &&
                (b == 0 || bytes[e.offset + b - 1] != EXT_MARK))
                ++shifts;
        // A character's own Shift comes in pairs, and leaves the held one as
        // it was; <SHIFT> alone turns it over.
        if (e.kind == ElementKind::text && held && shifts > 0)
            out.push_back({e.offset, "shift-in-held-shift",
                           "'" + utf8(e.character) +
                               "' inside a held <SHIFT>: its own Shift releases the " +
                               "held one, so its key types without Shift"});
        if (shifts % 2 == 1) held = !held;
    }
}

} // namespace

int input_code(const Played& played) {
    // Pause is no key of the table: set 2 sends it behind E1 alone.
    constexpr int KEY_PAUSE = 119;
    if (played.prefix == E1) return played.code == 0x77 ? KEY_PAUSE : 0;
    const base::Set2Key* key = key_of(played);
    return key != nullptr ? static_cast<int>(key->input) : 0;
}

namespace {

// The preview of the definition whose elements run from `first` to `end`
// (the next KEY_MARK's element).
// All but its text, which wants the layout.
KeyPreview played_span(std::span<const std::uint8_t> bytes, const ImageElements& contents,
                       unsigned key, std::size_t first, std::size_t end) {
    const auto& elements = contents.elements;
    KeyPreview preview;
    preview.key = key;
    preview.offset = elements[first - 1].offset + 1;
    preview.bytes = elements[end].offset - preview.offset;
    preview.played = touchpad::play_definition(bytes.subspan(preview.offset));
    shift_in_held_shift(bytes, contents, first, end, preview.warnings);
    for (const Played& p : preview.played)
        if (p.at_end)
            preview.warnings.push_back({preview.offset + p.offset, "modifier-held-at-end",
                                        key_token(p) + " is still held at the end of key " +
                                            std::to_string(key) +
                                            "; the touchpad releases it there"});
    return preview;
}

std::size_t end_of_definition(const ImageElements& contents, std::size_t first) {
    std::size_t end = first;
    while (end < contents.elements.size() && contents.elements[end].kind != ElementKind::key_mark)
        ++end;
    return end;
}

} // namespace

// A stencil's keys type the same few chunks again and again (a letter, a
// letter under Shift): the layout is asked once for each.
namespace {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The chunks asked for so far, by their events' bytes, and the buffer the
// next question's bytes are put together in, so that a chunk asked again
// costs no allocation.
struct Remembered {
    std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> known;
    std::string key;
};

} // namespace

TypedText remembering(const TypedText& typed) {
    if (!typed) return {};
    auto memo = std::make_shared<Remembered>();
    return [typed, memo](std::span<const std::pair<int, bool>> events) {
        std::string& key = memo->key;
        key.resize(events.size() * 3);
        char* w = key.data();
        for (const auto& [code, pressed] : events) {
            *w++ = static_cast<char>(code >> 8);
            *w++ = static_cast<char>(code);
            *w++ = pressed ? '+' : '-';
        }
        auto found = memo->known.find(std::string_view(key));
        if (found == memo->known.end()) found = memo->known.emplace(key, typed(events)).first;
        return found->second;
    };
}

std::vector<KeyPreview> preview_keys(std::span<const std::uint8_t> bytes,
                                     const ImageElements& contents, const TypedText& layout,
                                     std::span<const unsigned> keys) {
    const TypedText typed = remembering(layout);
    // The element behind each key's KEY_MARK, where the key table points.
    std::vector<std::size_t> first(KEY_COUNT + 1, 0);
    const auto& elements = contents.elements;
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].kind == ElementKind::key_mark && elements[i].value != 0)
            first[elements[i].value] = i + 1;
    std::vector<KeyPreview> previews;
    for (unsigned key = 1; key <= KEY_COUNT; ++key) {
        if (first[key] == 0) continue;
        if (!keys.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
        previews.push_back(
            played_span(bytes, contents, key, first[key], end_of_definition(contents, first[key])));
    }
    // Every key is played before the layout is first asked, which may still
    // be on its way.
    Taps taps;
    for (KeyPreview& preview : previews) preview.text = shown_text(preview.played, typed, taps);
    return previews;
}

std::optional<KeyPreview> preview_definition(std::span<const std::uint8_t> bytes,
                                             const ImageElements& contents, unsigned key,
                                             std::uint32_t key_mark, const TypedText& typed) {
    // The server asks for every definition in turn; a caller that wants the
    // layout asked once for each chunk passes remembering(typed).
    const auto& elements = contents.elements;
    auto mark =
        std::lower_bound(elements.begin(), elements.end(), key_mark,
                         [](const Element& e, std::uint32_t offset) { return e.offset < offset; });
    if (mark == elements.end() || mark->offset != key_mark || mark->kind != ElementKind::key_mark ||
        mark->final)
        return std::nullopt;
    const auto first = static_cast<std::size_t>(mark - elements.begin()) + 1;
    KeyPreview preview =
        played_span(bytes, contents, key, first, end_of_definition(contents, first));
    Taps taps;
    preview.text = shown_text(preview.played, typed, taps);
    return preview;
}

namespace {

// A line is put together in a buffer on the stack and appended once: the
// preview of a full stencil writes tens of thousands of them.
struct LineBuffer {
    char data[48];
    char* end = data;

    void put(std::string_view s) {
        std::memcpy(end, s.data(), s.size());
        end += s.size();
    }
    void hex(std::uint8_t b) {
        constexpr char HEX[] = "0123456789ABCDEF";
        *end++ = HEX[b >> 4];
        *end++ = HEX[b & 0xF];
    }
    void flush(std::string& out) const { out.append(data, static_cast<std::size_t>(end - data)); }
};

} // namespace

void append_played_line(std::string& out, const Played& p) {
    LineBuffer line;
    switch (p.step) {
    case Step::press:
    case Step::release: {
        line.put(p.step == Step::press ? "press    " : "release  ");
        if (p.prefix != 0) {
            line.hex(p.prefix);
            *line.end++ = ' ';
            line.hex(p.code);
            line.put("  ");
        } else {
            line.hex(p.code);
            line.put("     ");
        }
        line.flush(out);
        out += key_words(p);
        if (p.raw) out += ", raw";
        if (p.at_end) out += ", at the end";
        return;
    }
    case Step::pause: {
        line.put("pause    ");
        line.end = std::to_chars(line.end, std::end(line.data), p.delay).ptr;
        line.put(" ms");
        line.flush(out);
        return;
    }
    case Step::repeat_begin:
        out += "repeat   from here while the key is held";
        return;
    case Step::repeat_end:
        out += "repeat   to here";
        return;
    case Step::stray:
        line.put("stray    ");
        line.hex(p.code);
        line.put("     no key, sent raw");
        line.flush(out);
        return;
    }
}

std::string played_line(const Played& p) {
    std::string line;
    append_played_line(line, p);
    return line;
}

namespace {

// An event's line as the preview prints it, indented and ended.
struct EventLine {
    static constexpr std::size_t MOST = 96; // longer than any line: a name, ", raw, at the end"
    static constexpr std::size_t PLAIN_MOST = 64; // longer than a plain press's or release's
    char bytes[MOST];
    std::uint8_t length = 0;

    void put(const Played& p) {
        std::string line = "    ";
        append_played_line(line, p);
        line += '\n';
        length = static_cast<std::uint8_t>(std::min(line.size(), MOST));
        std::memcpy(bytes, line.data(), length);
    }
};

// The text goes out a piece at a time from one buffer, so that a full
// stencil's preview never stands in memory whole.
class Pieces {
public:
    explicit Pieces(const std::function<bool(std::string_view)>& put) : put_(put) {}

    // Room for `n` more bytes at `w`, handing out what stands before.
    char* room(char* w, std::size_t n) {
        if (static_cast<std::size_t>(end_ - w) >= n) return w;
        flush(w);
        return buffer_.get();
    }
    void bytes(char*& w, std::string_view text) {
        while (!text.empty()) {
            w = room(w, 1);
            std::size_t n = std::min(text.size(), static_cast<std::size_t>(end_ - w));
            std::memcpy(w, text.data(), n);
            w += n;
            text.remove_prefix(n);
        }
    }
    void flush(char* w) {
        if (ok_ && w != buffer_.get())
            ok_ =
                put_(std::string_view(buffer_.get(), static_cast<std::size_t>(w - buffer_.get())));
    }
    char* begin() const { return buffer_.get(); }
    bool ok() const { return ok_; }

private:
    static constexpr std::size_t SIZE = std::size_t{1} << 16;
    const std::function<bool(std::string_view)>& put_;
    std::unique_ptr<char[]> buffer_{new char[SIZE]};
    char* end_ = buffer_.get() + SIZE;
    bool ok_ = true;
};

} // namespace

bool put_preview_text(const std::vector<KeyPreview>& previews,
                      const std::function<bool(std::string_view)>& put) {
    // A stencil presses and releases the same few keys again and again:
    // each plain press or release is put in words once, and its line is
    // copied whole into room left for the longest line. Only the few lines
    // in use are made, in room made for all at once, where they stay.
    std::vector<EventLine> lines;
    lines.reserve(PLAIN_EVENT_PLACES);
    std::vector<const EventLine*> line_at(PLAIN_EVENT_PLACES, nullptr);
    Pieces out(put);
    char* w = out.begin();
    std::string head;
    EventLine other;
    for (const KeyPreview& k : previews) {
        head = '<';
        head += std::to_string(k.key);
        head += "> \"";
        head += k.text;
        head += "\", ";
        head += std::to_string(k.bytes);
        head += k.bytes == 1 ? " byte\n" : " bytes\n";
        out.bytes(w, head);
        for (const Played& p : k.played) {
            w = out.room(w, EventLine::MOST);
            if (!plain_event(p)) {
                other.put(p);
                std::memcpy(w, other.bytes, other.length);
                w += other.length;
                continue;
            }
            const std::size_t at = plain_event_place(p);
            const EventLine* line = line_at[at];
            if (line == nullptr) {
                lines.emplace_back().put(p);
                line = line_at[at] = &lines.back();
            }
            std::memcpy(w, line->bytes, EventLine::PLAIN_MOST);
            w += line->length;
        }
        if (!out.ok()) return false;
    }
    out.flush(w);
    return out.ok();
}

std::string preview_text(const std::vector<KeyPreview>& previews) {
    std::string out;
    put_preview_text(previews, [&out](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

} // namespace stencil
