// Coverage-guided fuzzing of translation: whatever the bytes of a stencil,
// the translator ends in a complete, well-formed image or in a clean error,
// and never touches memory outside its buffers. Every image it makes is read
// back, listed and decompiled, and the decompiled stencil gives it again.

#include "base/status.hpp"
#include "platform/keymap.hpp"
#include "round_trip.hpp"
#include "stencil/format.hpp"
#include "stencil/image.hpp"
#include "stencil/key_tables.hpp"
#include "stencil/translation.hpp"
#include "support/chunked_source.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken image: %s\n", what);
        std::abort();
    }
}

// Walks the definition stream element by element, stepping over operands.
void check_complete_image(const std::vector<std::uint8_t>& image) {
    const std::size_t image_size = image.size();
    require(image_size >= stencil::STREAM_START + 1 && image_size <= stencil::IMAGE_CAPACITY,
            "size");
    require(image[0] == 0x00, "byte 0");
    require(image[image_size - 1] == stencil::KEY_MARK, "final KEY_MARK");
    bool key_mark_at[stencil::IMAGE_CAPACITY + 1] = {};
    unsigned i = stencil::STREAM_START;
    while (i < image_size) {
        std::uint8_t b = image[i];
        if (b == stencil::KEY_MARK) {
            key_mark_at[i] = true;
            ++i;
        } else if (b == stencil::EXT_MARK) {
            require(i + 1 < image_size && image[i + 1] >= 0x01 && image[i + 1] <= 0x83,
                    "EXT operand");
            i += 2;
        } else if (b == stencil::DELAY_MARK) {
            require(i + 2 < image_size, "DELAY operand");
            i += 3;
        } else if (b == stencil::RAW_MARK) {
            ++i;
            require(i < image_size && image[i] != stencil::RAW_END, "empty raw run");
            while (i < image_size && image[i] != stencil::RAW_END) ++i;
            require(i < image_size - 1, "raw run closed before the final KEY_MARK");
            ++i;
        } else {
            require(b == stencil::REPEAT_BEGIN || b == stencil::REPEAT_END ||
                        (b >= 0x01 && b <= 0x83),
                    "stream byte");
            ++i;
        }
    }
    require(i == image_size, "stream ends on an element");
    for (unsigned k = 1; k <= stencil::KEY_COUNT; ++k) {
        unsigned e = image[2 * k + 1] << 8 | image[2 * k + 2];
        if (e == 0) continue;
        require(e >= 464 && e <= image_size - 1u, "entry range");
        require(key_mark_at[e - 1], "entry behind a KEY_MARK");
    }
}

std::string all_diagnostics(const stencil::Result& result) {
    std::string text;
    for (const base::Diagnostic& d : result.diagnostics) text += diagnostic_text("s.tpd", d);
    return text;
}

// The findings without their excerpts, which a pipe can show only as far
// as it was read.
std::string findings_without_excerpts(const stencil::Result& result) {
    std::string text;
    for (base::Diagnostic d : result.diagnostics) {
        d.has_excerpt = false;
        text += diagnostic_text("s.tpd", d) + std::to_string(d.end.offset) + "\n";
    }
    return text;
}

// Read through a pipe, a few bytes a read, every error read on after: the
// same image and the same findings as the text in memory gives.
void check_piped(std::string_view text, std::size_t step, stencil::Options options) {
    options.all_errors = true;
    stencil::Result whole = stencil::translate_text(text, options);
    test::ChunkedSource pipe(text, step, true);
    stencil::Result piped = stencil::translate(pipe, nullptr, options);
    require(piped.status == whole.status && piped.image == whole.image,
            "the same translation through a pipe");
    require(findings_without_excerpts(piped) == findings_without_excerpts(whole),
            "the same findings through a pipe");
}

// The name lookup against the plain scan of the table that it stands for.
void check_lookup(const std::uint8_t* data, std::size_t size) {
    for (std::size_t length = 0; length <= 9 && length <= size; ++length) {
        std::string_view name(reinterpret_cast<const char*>(data), length);
        int expected = stencil::KEY_NOT_FOUND;
        for (int index = 0; index < stencil::KEY_NAME_COUNT; ++index) {
            if (stencil::key_names[index].name == name) {
                expected = index;
                break;
            }
        }
        require(stencil::lookup_key_name(name) == expected,
                "name lookup equals the scan of the table");
    }
}

// The same text as UTF-8 on a layout with dead keys and AltGr: a clean end
// however the bytes come, and an image that the layout reads back to a
// stencil of the same bytes: every byte of it came from a character of the
// layout or a key name.
void check_on_layout(std::string_view text) {
    stencil::Options options;
    options.layout = &fuzz_layout();
    stencil::Result whole = stencil::translate_text(text, options);
    require(whole.status == 0 || whole.status == base::STATUS_LINE_ERROR ||
                whole.status == base::STATUS_STENCIL_TOO_LARGE,
            "status of a translation on a layout");
    require((whole.status == 0) == (whole.error() == nullptr), "an error exactly for a fault");
    test::ChunkedSource chunked(text, 1 + text.size() % 7);
    stencil::Result again = stencil::translate(chunked, nullptr, options);
    require(again.image == whole.image && all_diagnostics(again) == all_diagnostics(whole),
            "same translation on a layout however the bytes come");
    check_piped(text, 1 + text.size() % 5, options);
    if (whole.status != 0) return;
    check_complete_image(whole.image);
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    require(stencil::read_image_elements(whole.image, contents, refusal, options.layout),
            "a layout reads back the image of its own translation");
    (void)stencil::image_listing(whole.image, contents);
    stencil::Result back =
        stencil::translate_text(stencil::decompiled_stencil(whole.image, contents), options);
    require(back.status == 0 && back.image == whole.image,
            "the decompiled stencil gives the same image on the same layout");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check_lookup(data, size);
    check_on_layout(text);
    stencil::Result whole = stencil::translate_text(text);
    require(whole.status == 0 || whole.status == base::STATUS_LINE_ERROR ||
                whole.status == base::STATUS_STENCIL_TOO_LARGE,
            "status of a translation");
    require(whole.image.size() <= stencil::IMAGE_CAPACITY, "image within its buffer");
    require((whole.status == 0) == (whole.error() == nullptr), "an error exactly for a fault");
    if (whole.status == 0) check_complete_image(whole.image);
    // Read on after each error, the translation fails exactly where it
    // fails at its first error, and that error comes first.
    stencil::Options every;
    every.all_errors = true;
    stencil::Result all = stencil::translate_text(text, every);
    require((all.status == 0) == (whole.status == 0), "all errors or the first: the same verdict");
    if (whole.status == 0) require(all.image == whole.image, "the same image when all is well");
    if (whole.error() != nullptr)
        require(all.error() != nullptr && diagnostic_text("s.tpd", *all.error()) ==
                                              diagnostic_text("s.tpd", *whole.error()),
                "the first error is the same");
    // A finding's fix is edits inside the text that apply without overlap.
    for (const base::Diagnostic& d : whole.diagnostics) {
        std::uint64_t behind = size + 1;
        for (auto edit = d.fixes.rbegin(); edit != d.fixes.rend(); ++edit) {
            require(edit->begin.offset <= edit->end.offset && edit->end.offset <= size &&
                        edit->end.offset <= behind,
                    "fix edits within the text, in order");
            behind = edit->begin.offset;
        }
        (void)apply_edits(text, d.fixes);
    }
    // The same bytes handed over a few at a time give the same translation.
    std::size_t step = size == 0 ? 1 : 1 + data[size - 1] % 97;
    test::ChunkedSource chunked(text, step);
    stencil::Result again = stencil::translate(chunked);
    require(again.status == whole.status, "same status however the bytes come");
    require(again.screen_line == whole.screen_line, "same line number however the bytes come");
    require(again.image == whole.image, "same image however the bytes come");
    require(all_diagnostics(again) == all_diagnostics(whole),
            "same diagnostics however the bytes come");
    check_piped(text, 1 + step % 5, {});
    if (whole.status == 0) {
        // The canonical form makes the same image, and is its own form.
        stencil::Formatted formatted = stencil::format_stencil(text);
        require(formatted.ok, "a stencil that translates is formatted");
        require(stencil::translate_text(formatted.text).image == whole.image,
                "the formatted stencil gives the same image");
        require(stencil::format_stencil(formatted.text).text == formatted.text,
                "formatting twice changes nothing");
        stencil::ImageElements contents;
        stencil::ImageRefusal refusal;
        if (!read_image_elements(whole.image, contents, refusal)) {
            std::fprintf(stderr, "translated image refused at %u: %s\n",
                         static_cast<unsigned>(refusal.offset), refusal.reason.c_str());
            std::abort();
        }
        require_round_trip(whole.image, contents);
    }
    return 0;
}
