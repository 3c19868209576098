// A translation of a stencil into its image, as a value the caller owns: it
// reads bytes from a source and gives back the image or the error, with the
// warnings and notes found on the way. It prints nothing, ends nothing and
// keeps nothing between two calls, so a check, a run, a language server on
// every keystroke, the tests and the fuzzers all call the same entry.
#pragma once

#include "../base/diagnostic.hpp"
#include "../base/status.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stencil {

// The bytes a source has handed over and not yet all been read: from
// `begin` (file offset `offset`) to `limit`; `next` is the next to read.
struct Window {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* next = nullptr;
    const std::uint8_t* limit = nullptr;
    std::uint64_t offset = 0;
    bool ended = false; // no byte follows `limit`, ever
};

// Where a translation reads the stencil: a text in memory, or a file or
// pipe that the platform reads through a buffer.
class Source {
public:
    virtual ~Source() = default;
    // Called when the window holds too few bytes still to read (none, or
    // the start of a character it cut): the next bytes into `window`, the
    // bytes from file offset `keep_from` on staying in front of them where
    // they are few enough, up to 4 KiB at least (the line a diagnostic
    // shows, the bytes not yet read). False, with `window.ended` set and the
    // window as it was, at the end of the input.
    virtual bool refill(Window& window, std::uint64_t keep_from) = 0;
    // Up to `count` bytes from file offset `from` on, without disturbing the
    // reading; fewer where they cannot be had again (a pipe that moved on).
    virtual std::string bytes_at(std::uint64_t from, std::size_t count) const = 0;
    // The size of the whole input, where it is known (not for a pipe).
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

// A whole stencil in memory; it must outlive the translation.
class TextSource : public Source {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    bool refill(Window& window, std::uint64_t keep_from) override;
    std::string bytes_at(std::uint64_t from, std::size_t count) const override;
    std::optional<std::uint64_t> size() const override { return text_.size(); }

private:
    std::string_view text_;
    bool given_ = false;
};

// What a translation tells while it works, for a screen that follows it.
class Observer {
public:
    virtual ~Observer() = default;
    // The screen's line number went up: 1 plus the carriage returns so far.
    virtual void line_counted(std::uint64_t line_number) = 0;
};

// One element of the stencil as the translator took it, for an editor:
// what stands between `begin` and `end` and the image bytes it made.
struct SourceElement {
    enum class Kind : std::uint8_t {
        character,     // a plain character: `value` is the byte (the code point with a layout)
        key_name,      // <ENTER>: `name` is the row of key_names
        key_number,    // <5>: `value` is the key
        delay,         // <DELAY=n>: `value` is n
        default_delay, // <RDELAY>
        raw_byte,      // <OUT=n>: `value` is the byte sent
        comment,       // <REM ...>
        repeat_begin,  // <RE->
        repeat_end,    // <-PEAT>
        header,        // the <0> and <DELAY=n> lines
    };
    Kind kind = Kind::character;
    base::StencilPlace begin, end;
    std::int16_t name = -1;
    std::uint32_t value = 0;
    std::uint32_t image_offset = 0; // the bytes it appended to the image
    std::uint32_t image_length = 0;
};

// A key's definition: from its <n> token to the next one (or the end).
struct KeyDefinition {
    std::uint16_t key = 0;
    base::StencilPlace begin, end;
    std::uint32_t image_offset = 0; // its KEY_MARK
    std::uint32_t image_end = 0;    // behind its last byte
};

class Layout;

struct Options {
    // The keyboard layout whose characters text types; none: the built-in
    // US tables, letter case ignored, printable ASCII only.
    const Layout* layout = nullptr;
    // Keep every element in Result::elements (a language server's hover).
    bool record_elements = false;
    // Warnings beyond this many are counted, not kept.
    std::size_t warning_limit = 100;
    // Read on after an error, at the next token or character, to report
    // every error (a check, an editor); a normal run stops at the first.
    bool all_errors = false;
    // With all_errors: the translation stops at this many errors.
    std::size_t error_limit = 20;
};

struct Result {
    // STATUS_SUCCESS, STATUS_LINE_ERROR, or STATUS_STENCIL_TOO_LARGE.
    std::uint8_t status = base::STATUS_SUCCESS;
    // The image: complete, closed by its final KEY_MARK, on success; as far
    // as it got otherwise.
    std::vector<std::uint8_t> image;
    // The line number that the screen shows: 1 plus the carriage returns
    // read (for an error, up to the byte at which it was found).
    std::uint64_t screen_line = 1;
    // Errors, warnings and notes in the order found, an error last; with
    // Options::all_errors, in the order of their places. A note belongs to
    // the finding before it.
    std::vector<base::Diagnostic> diagnostics;
    std::size_t warnings_not_kept = 0;      // beyond Options::warning_limit
    bool error_limit_reached = false;       // stopped at Options::error_limit
    std::vector<KeyDefinition> definitions; // in the order of the stencil
    std::vector<SourceElement> elements;    // with Options::record_elements
    // How many keys have a definition (entries set in the key table).
    unsigned keys_defined() const;
    const base::Diagnostic* error() const;
};

Result translate(Source& source, Observer* observer = nullptr, const Options& options = {});
Result translate_text(std::string_view text, const Options& options = {});

} // namespace stencil
