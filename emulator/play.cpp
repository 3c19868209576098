/*
 * Turns one key's definition into the list of steps the PC would see. play_definition walks the
 * bytes element by element and hands each to a Player, which appends to `played` in sending order.
 * The modifiers held down are the state that outlives an element, so end() has to run after the
 * last one. Raw runs are decoded on their own and neither press nor release those held modifiers.
 */
#include "play.hpp"

#include <algorithm>
#include <cstring>

namespace touchpad {

namespace {

// Set 2's own prefixes, as the PC's keyboard controller reads them.
constexpr std::uint8_t EXTENDED = 0xE0, PAUSE_PREFIX = 0xE1, BREAK = 0xF0;
// Codes 0x01 to 0x83 count as keys. Above that, a raw run records a stray step, while a plain byte
// outside one is passed over.
constexpr std::uint8_t LAST_CODE = 0x83;

struct Held {
    bool extended;
    std::uint8_t code;
    std::uint32_t offset;
};

class Player {
public:
    std::vector<Played> played;

    void key(bool extended, std::uint8_t code, std::uint32_t offset) {
        const std::uint8_t prefix = extended ? EXTENDED : 0;
        if (!is_modifier(extended, code)) {
            send(Step::press, prefix, code, offset);
            send(Step::release, prefix, code, offset);
            return;
        }
        // A modifier's bytes toggle it: the first is remembered and pressed, the next finds that
        // entry and releases it. So 12 1C 12 gives press 12, press 1C, release 1C, release 12. The
        // E0 flag is part of the match, which keeps left and right Ctrl (both 0x14) apart.
        auto down = std::find_if(held_.begin(), held_.end(), [&](const Held& h) {
            return h.extended == extended && h.code == code;
        });
        if (down == held_.end()) {
            held_.push_back({extended, code, offset});
            send(Step::press, prefix, code, offset);
        } else {
            held_.erase(down);
            send(Step::release, prefix, code, offset);
        }
    }

    void pause(std::uint16_t delay, std::uint32_t offset) {
        Played p;
        p.step = Step::pause;
        p.delay = delay;
        p.offset = offset;
        played.push_back(p);
    }

    void marker(Step step, std::uint32_t offset) {
        Played p;
        p.step = step;
        p.offset = offset;
        played.push_back(p);
    }

    // A raw run: the bytes as set 2, so that a make code without its break
    // presses a key the touchpad knows nothing of.
    void raw(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
        // Prefixes only set state here; the code behind them makes the step. For E1 14 77 the 14
        // is dropped and 77 becomes one press with prefix E1; E1 F0 14 F0 77 likewise gives one
        // release.
        bool extended = false, breaking = false;
        int pause_codes = 0; // codes still due behind E1: the first is Ctrl's, dropped
        for (std::uint8_t b : bytes) {
            if (b == EXTENDED) {
                extended = true;
            } else if (b == PAUSE_PREFIX) {
                pause_codes = 2;
            } else if (b == BREAK) {
                breaking = true;
            } else if (b >= 0x01 && b <= LAST_CODE) {
                if (pause_codes == 2) {
                    pause_codes = 1;
                } else {
                    std::uint8_t prefix = pause_codes == 1 ? PAUSE_PREFIX : extended ? EXTENDED : 0;
                    send(breaking ? Step::release : Step::press, prefix, b, offset, true);
                    pause_codes = 0;
                    extended = false;
                }
                // F0 covers one code only, so it is cleared even behind the dropped Ctrl code; the
                // Pause code then needs its own F0 to count as a release.
                breaking = false;
            } else {
                send(Step::stray, 0, b, offset, true);
                extended = breaking = false;
                pause_codes = 0;
            }
        }
        // A prefix with nothing behind it reaches the PC all the same.
        if (extended) send(Step::stray, 0, EXTENDED, offset, true);
        if (pause_codes != 0) send(Step::stray, 0, PAUSE_PREFIX, offset, true);
        if (breaking) send(Step::stray, 0, BREAK, offset, true);
    }

    void end(std::uint32_t offset) {
        // Modifiers go up in the reverse of the order they went down. send() appends, so
        // played.back() is the release just made.
        while (!held_.empty()) {
            const Held h = held_.back();
            held_.pop_back();
            send(Step::release, h.extended ? EXTENDED : 0, h.code, offset);
            played.back().at_end = true;
        }
    }

private:
    void send(Step step, std::uint8_t prefix, std::uint8_t code, std::uint32_t offset,
              bool raw = false) {
        Played p;
        p.step = step;
        p.prefix = prefix;
        p.code = code;
        p.offset = offset;
        p.raw = raw;
        played.push_back(p);
    }

    std::vector<Held> held_;
};

} // namespace

std::vector<Played> play_definition(std::span<const std::uint8_t> definition) {
    Player player;
    std::uint32_t i = 0;
    const auto size = static_cast<std::uint32_t>(definition.size());
    // Most bytes up to the next KEY_MARK are taps: a press and a release.
    const void* mark = std::memchr(definition.data(), PLAY_KEY_MARK, size);
    // Only a size estimate: a delay or raw byte may equal the mark and cut it short, and then the
    // vector simply grows.
    player.played.reserve(2 * (mark != nullptr
                                   ? static_cast<std::size_t>(
                                         static_cast<const std::uint8_t*>(mark) - definition.data())
                                   : size) +
                          2);
    // The mark is looked for only where an element starts, so FE 00 FF is a pause of 255 ms and
    // not the end of the definition.
    while (i < size && definition[i] != PLAY_KEY_MARK) {
        const std::uint8_t b = definition[i];
        const std::uint32_t at = i;
        if (b == PLAY_EXT_MARK) {
            // A mark cut off by the end of the span sends nothing, yet the index still moves past
            // its missing operand.
            if (i + 1 < size) player.key(true, definition[i + 1], at);
            i += 2;
        } else if (b == PLAY_DELAY_MARK) {
            if (i + 2 < size)
                player.pause(static_cast<std::uint16_t>(definition[i + 1] << 8 | definition[i + 2]),
                             at);
            i += 3;
        } else if (b == PLAY_RAW_MARK) {
            // The run stops at its 00 or at the end of the span; the 00 itself is skipped and not
            // sent.
            std::uint32_t end = i + 1;
            while (end < size && definition[end] != 0x00) ++end;
            player.raw(definition.subspan(i + 1, end - i - 1), at);
            i = end + 1;
        } else if (b == PLAY_REPEAT_BEGIN) {
            player.marker(Step::repeat_begin, at);
            ++i;
        } else if (b == PLAY_REPEAT_END) {
            player.marker(Step::repeat_end, at);
            ++i;
        } else {
            // 0x00 outside a raw run, or a byte above the codes: no key
            // sends it, and the touchpad passes over it.
            if (b >= 0x01 && b <= LAST_CODE) player.key(false, b, at);
            ++i;
        }
    }
    // A truncated element can leave the index beyond the span, so the offset given to the final
    // releases is capped at its size.
    player.end(std::min(i, size));
    // A member of a local object is not moved implicitly on return; without the move the whole
    // list would be copied.
    return std::move(player.played);
}

} // namespace touchpad
