// The one reading of UTF-8 in the tool. A broken sequence is the longest
// start of a character that its bytes make: the lead byte and the
// continuation bytes that can follow it, as editors and terminals take such
// bytes for one replacement character. The first byte that cannot continue
// it is not part of it, so that a "<" or a line end behind a cut character
// is read as itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

enum class Utf8Fault : std::uint8_t {
    none,
    no_lead,      // the byte begins no character (a continuation byte, 0xC0, 0xC1, 0xF5 on)
    cut,          // the lead is not followed by the bytes of its character
    no_character, // the bytes begin an overlong form, a surrogate or a code point past U+10FFFF
};

// One sequence read a byte at a time: the lead, then each byte behind it
// offered until the sequence wants no more.
class Utf8Decoder {
public:
    constexpr explicit Utf8Decoder(std::uint8_t lead) : lead_(lead) {
        length_ = lead < 0x80                    ? 1
                  : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
        if (length_ == 0) fault_ = Utf8Fault::no_lead;
        code_ = length_ <= 1 ? lead : lead & (0x7Fu >> length_);
    }

    constexpr bool wants_more() const { return fault_ == Utf8Fault::none && taken_ < length_; }

    // The byte behind those taken (none at the end of the input): taken
    // where it continues the sequence; otherwise the sequence ends broken
    // in front of it.
    constexpr bool offer(std::optional<std::uint8_t> byte) {
        if (!wants_more()) return false;
        if (byte && fits(*byte)) {
            code_ = code_ << 6 | (*byte & 0x3Fu);
            ++taken_;
            return true;
        }
        // Only the second byte's range tells the encodings of no character
        // from other continuation bytes.
        fault_ = taken_ == 1 && byte && (*byte & 0xC0) == 0x80 ? Utf8Fault::no_character
                                                               : Utf8Fault::cut;
        return false;
    }

    // The bytes of the sequence taken so far, the lead among them.
    constexpr std::size_t taken() const { return taken_; }
    constexpr Utf8Fault fault() const { return fault_; }
    // The character, once the sequence is whole without a fault.
    constexpr char32_t code() const { return code_; }

private:
    constexpr bool fits(std::uint8_t byte) const {
        std::uint8_t low = 0x80, high = 0xBF;
        if (taken_ == 1) {
            if (lead_ == 0xE0) low = 0xA0;  // overlong below U+0800
            if (lead_ == 0xED) high = 0x9F; // the surrogates
            if (lead_ == 0xF0) low = 0x90;  // overlong below U+10000
            if (lead_ == 0xF4) high = 0x8F; // past U+10FFFF
        }
        return byte >= low && byte <= high;
    }

    std::uint8_t lead_;
    std::size_t length_ = 0;
    std::size_t taken_ = 1;
    char32_t code_ = 0;
    Utf8Fault fault_ = Utf8Fault::none;
};

// The sequence at the front of `bytes` (not empty).
struct Utf8Sequence {
    std::size_t length; // its bytes: the character's, or the broken sequence's
    char32_t code;      // the character, where fault is none
    Utf8Fault fault;
    bool ran_out; // cut by the end of `bytes`: the bytes behind them could complete it
};

constexpr Utf8Sequence utf8_sequence(std::string_view bytes) {
    Utf8Decoder decoder(static_cast<std::uint8_t>(bytes[0]));
    std::size_t i = 1;
    while (decoder.wants_more() &&
           decoder.offer(i < bytes.size()
                             ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(bytes[i]))
                             : std::nullopt))
        ++i;
    return {decoder.taken(), decoder.code(), decoder.fault(),
            decoder.fault() == Utf8Fault::cut && decoder.taken() == bytes.size()};
}

// How many characters `bytes` holds, each broken sequence counted as the
// one replacement character it shows as.
constexpr std::size_t utf8_characters(std::string_view bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes.size(); i += utf8_sequence(bytes.substr(i)).length) ++count;
    return count;
}

// Where text may be cut so that no character loses its front or its end:
// `at` moved back (utf8_cut_before) or on (utf8_cut_after) over the
// continuation bytes there.
constexpr std::size_t utf8_cut_before(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return bytes.size();
    while (at > 0 && (static_cast<std::uint8_t>(bytes[at]) & 0xC0) == 0x80) --at;
    return at;
}

constexpr std::size_t utf8_cut_after(std::string_view bytes, std::size_t at) {
    while (at < bytes.size() && (static_cast<std::uint8_t>(bytes[at]) & 0xC0) == 0x80) ++at;
    return at;
}

} // namespace base
