// Text typed on a keyboard layout: the bytes of each character's key and
// level, the refusals that name the character and the layout, and the way
// back from the image to the same text through the listing and the
// decompiler.

#include "platform/keymap.hpp"
#include "platform/stencil_input.hpp"
#include "stencil/decompile.hpp"
#include "stencil/image_elements.hpp"
#include "stencil/layout.hpp"
#include "stencil/listing.hpp"
#include "stencil/preview.hpp"
#include "stencil/translation.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using base::Diagnostic;
using stencil::decompiled_stencil;
using stencil::Element;
using stencil::ElementKind;
using stencil::image_listing;
using stencil::ImageElements;
using stencil::ImageRefusal;

const char* const HEADER = "<0>\r\n<DELAY=20>\r\n<1>";

// Each layout compiled once for the whole test program, as a run does.
const platform::Keymap& keymap(const std::string& name) {
    static std::map<std::string, std::unique_ptr<platform::Keymap>> compiled;
    auto& keymap = compiled[name];
    if (!keymap) {
        std::string error;
        keymap = platform::Keymap::compile(name, error);
        if (!keymap) throw std::runtime_error(error);
    }
    return *keymap;
}

const stencil::Layout& layout(const std::string& name) {
    return keymap(name).layout();
}

stencil::Result translated(const std::string& body, const stencil::Layout* on) {
    stencil::Options options;
    options.layout = on;
    return stencil::translate_text(HEADER + body + "\r\n", options);
}

TEST(LayoutText, TypesEachCharacterWithItsKeyAndLevel) {
    stencil::Result german = translated("zy@\xc3\xa4\xe2\x82\xacZ", &layout("de"));
    stencil::Result spelt_out = translated("yz<EALT>q<EALT>'<EALT>e<EALT><SHIFT>y<SHIFT>", nullptr);
    ASSERT_EQ(german.status, 0) << german.diagnostics.back().reason;
    ASSERT_EQ(spelt_out.status, 0);
    EXPECT_EQ(german.image, spelt_out.image);

    // A capital is Shift, not the warning that case is lost; a dead key's
    // character is the dead key and Space.
    stencil::Result us = translated("Hi", &layout("us"));
    EXPECT_EQ(us.image, translated("<SHIFT>h<SHIFT>i", nullptr).image);
    EXPECT_TRUE(us.diagnostics.empty());
    EXPECT_EQ(translated("^", &layout("de")).image, translated("` ", nullptr).image);
    // Named keys and key numbers stay as they are.
    EXPECT_EQ(translated("<ENTER><F7><EALT><2>", &layout("de")).image,
              translated("<ENTER><F7><EALT><2>", nullptr).image);
}

TEST(LayoutText, RefusesWhatTheLayoutCannotTypeWithPlaceAndCodePoint) {
    struct Case {
        std::string body;
        const char* layout;
        std::uint64_t column;
        const char* reason;
    } cases[] = {
        {"a\xe2\x82\xac", "us", 5, "'\xe2\x82\xac' (U+20AC) cannot be typed on layout 'us'"},
        {"\xc3\xa4", "us", 4, "'\xc3\xa4' (U+00E4) cannot be typed on layout 'us'"},
        {"\xf0\x9f\x98\x80", "de", 4,
         "'\xf0\x9f\x98\x80' (U+1F600) cannot be typed on layout 'de'"},
        {"\xc2\x85", "de", 4, "control character U+0085 cannot stand in text"},
        {"caf\xe9", "de", 7,
         "invalid UTF-8: byte 0xE9 is not followed by the bytes of its character; with a "
         "keyboard layout the stencil is read as UTF-8 text"},
        {"\xa4", "de", 4, "invalid UTF-8: byte 0xA4 begins no character"},
        {"\xc0\xaf", "de", 4, "invalid UTF-8: byte 0xC0 begins no character"},
        {"\xed\xa0\x80", "de", 4, "invalid UTF-8: byte 0xED begins an encoding of no character"},
        {"\xc3<ENTER>", "de", 4, "invalid UTF-8: byte 0xC3 is not followed by"},
        {">", "de", 4, "'>' cannot stand in text; write <>>"},
        {"\t", "de", 4, "a TAB cannot stand in text; write <TAB>"},
    };
    for (const Case& c : cases) {
        stencil::Result result = translated(c.body, &layout(c.layout));
        const Diagnostic* error = result.error();
        ASSERT_NE(error, nullptr) << c.body;
        EXPECT_EQ(error->place.line, 3u) << c.body;
        EXPECT_EQ(error->place.column, c.column) << c.body;
        EXPECT_EQ(error->reason.rfind(c.reason, 0), 0u) << error->reason;
    }
}

// The excerpt shows the layout's characters as they are, the caret under
// the character meant; bytes that are no character stay shown as bytes.
TEST(LayoutText, ExcerptsShowTheCharactersWithTheCaretUnderTheOneMeant) {
    struct Case {
        std::string body, excerpt;
        std::size_t caret;
    } cases[] = {
        {"a\xc3\xa4\xe2\x82\xac", "<1>a\xc3\xa4\xe2\x82\xac", 4},
        {"<REM \xc3\xa4\t>\xe2\x82\xac", "<1><REM \xc3\xa4       >\xe2\x82\xac", 17},
        {"\xc3\xa9\xa4", "<1>\xc3\xa9<A4>", 3},
    };
    for (const Case& c : cases) {
        stencil::Result result = translated(c.body, &layout("us"));
        const Diagnostic* error = result.error();
        ASSERT_NE(error, nullptr) << c.body;
        EXPECT_EQ(error->excerpt, c.excerpt);
        EXPECT_EQ(error->caret, c.caret) << c.body;
    }
    // The second of them, in the text form: the caret under the euro sign.
    stencil::Options options;
    options.layout = &layout("us");
    options.all_errors = true;
    stencil::Result all =
        stencil::translate_text(HEADER + std::string("\xc3\xa4\xe2\x82\xac\r\n"), options);
    ASSERT_EQ(all.diagnostics.size(), 2u);
    EXPECT_EQ(base::diagnostic_text("s.tpd", all.diagnostics[1], false),
              "s.tpd:3:6: error: '\xe2\x82\xac' (U+20AC) cannot be typed on layout 'us'\n"
              "<1>\xc3\xa4\xe2\x82\xac\n    ^\n");
}

// Random text of each layout's characters translates, and comes back from
// the image as the same characters, in the decompiled stencil, which
// translates to the same image under the same layout, and in the preview:
// what the touchpad's playing of the key types on that layout.
TEST(LayoutText, RoundTripsThroughTheImage) {
    std::mt19937 random(18);
    for (const char* name : {"us", "de", "fr", "gb"}) {
        const stencil::Layout& on = layout(name);
        std::vector<char32_t> typeable;
        for (const auto& [c, typing] : on.characters()) typeable.push_back(c);
        std::sort(typeable.begin(), typeable.end());
        for (int round = 0; round < 20; ++round) {
            std::string text;
            for (int i = 0; i < 60; ++i)
                text += stencil::utf8(typeable[random() % typeable.size()]);
            stencil::Result result = translated(text, &on);
            ASSERT_EQ(result.status, 0) << name << ": " << text;

            ImageElements contents;
            ImageRefusal refusal;
            ASSERT_TRUE(stencil::read_image_elements(result.image, contents, refusal, &on))
                << name << ": " << text << ": " << refusal.offset << ": " << refusal.reason;
            std::string back;
            for (const Element& e : contents.elements)
                if (e.kind == ElementKind::text) back += stencil::utf8(e.character);
            EXPECT_EQ(back, text) << name;
            const platform::Keymap& typing = keymap(name);
            std::vector<stencil::KeyPreview> previews = stencil::preview_keys(
                result.image, contents, [&typing](std::span<const std::pair<int, bool>> events) {
                    return typing.text_of(events);
                });
            ASSERT_EQ(previews.size(), 1u);
            EXPECT_EQ(previews[0].text, text) << name;

            stencil::Options options;
            options.layout = &on;
            stencil::Result again =
                stencil::translate_text(decompiled_stencil(result.image, contents), options);
            ASSERT_EQ(again.status, 0) << name << ": " << text;
            EXPECT_EQ(again.image, result.image) << name << ": " << text;
        }
    }
}

// A held <SHIFT> in front of a character typed with Shift: its bytes also
// read as Shift around the key before, which leaves the next key alone, a
// dead key there. The image still reads back, and decompiles to the same.
TEST(LayoutText, HeldShiftBeforeAShiftedDeadKeyReadsBack) {
    struct Case {
        const char* layout;
        const char* body;
        const char* listed; // a line of the listing
    };
    const Case cases[] = {
        {"de", "<SHIFT>a\xc2\xb0<SHIFT>",
         "    465  1C 12 0E 12                    \"a\xc2\xb0\"\n"},
        {"de", "x<SHIFT>z\xc2\xb0\xc2\xb0",
         "    466  35 12 0E 12 12 0E 12           \"z\xc2\xb0\xc2\xb0\"\n"},
        {"fr(bepo)", "<SHIFT> !<SHIFT>", "    465  29 12 35 12                    \" !\"\n"},
    };
    for (const Case& c : cases) {
        const stencil::Layout& on = layout(c.layout);
        stencil::Result result = translated(c.body, &on);
        ASSERT_EQ(result.status, 0) << c.layout << ": " << c.body;
        ImageElements contents;
        ImageRefusal refusal;
        ASSERT_TRUE(stencil::read_image_elements(result.image, contents, refusal, &on))
            << c.layout << ": " << c.body << ": " << refusal.offset << ": " << refusal.reason;
        EXPECT_NE(image_listing(result.image, contents).find(c.listed), std::string::npos)
            << image_listing(result.image, contents);
        stencil::Options options;
        options.layout = &on;
        stencil::Result again =
            stencil::translate_text(decompiled_stencil(result.image, contents), options);
        EXPECT_EQ(again.image, result.image) << c.layout << ": " << c.body;
    }
}

TEST(LayoutText, ListingShowsTheCharactersAndRefusesBytesNoneGives) {
    stencil::Result result = translated("zy@\xc3\xa4", &layout("de"));
    ImageElements contents;
    ImageRefusal refusal;
    ASSERT_TRUE(stencil::read_image_elements(result.image, contents, refusal, &layout("de")));
    EXPECT_NE(image_listing(result.image, contents)
                  .find("    464  35 1A FD 11 15 FD 11 52        \"zy@\xc3\xa4\"\n"),
              std::string::npos)
        << image_listing(result.image, contents);

    // The grave-accent key alone is a dead key on a German PC: no character
    // gives it, and no key name.
    stencil::Result us = translated("`", nullptr);
    EXPECT_FALSE(stencil::read_image_elements(us.image, contents, refusal, &layout("de")));
    EXPECT_EQ(refusal.offset, 464u);
    EXPECT_NE(refusal.reason.find("layout 'de'"), std::string::npos) << refusal.reason;
    // The same bytes under us are its grave accent again.
    ASSERT_TRUE(stencil::read_image_elements(us.image, contents, refusal, &layout("us")));
    EXPECT_EQ(contents.elements[1].character, U'`');
}

} // namespace

// Each finding of a translation that reads on after its errors, as
// "LINE:COLUMN-END reason", the reason of broken UTF-8 shortened to its
// byte and fault.
std::string findings_of(const stencil::Result& result) {
    std::string text;
    for (const Diagnostic& d : result.diagnostics) {
        std::string reason = d.reason;
        if (reason.rfind("invalid UTF-8: ", 0) == 0)
            reason = reason.substr(15, reason.find(';') - 15);
        text += std::to_string(d.place.line) + ":" + std::to_string(d.place.column) + "-" +
                std::to_string(d.end.column) + " " + reason + "\n";
    }
    return text;
}

// A broken sequence is one error, the lead byte and the continuation bytes
// that can follow it; the first byte that cannot is read as itself, so a
// token, a line end or a character behind it stays what it is.
TEST(LayoutText, BrokenUtf8EndsAtTheFirstByteThatCannotContinueIt) {
    struct Case {
        std::string body;
        std::string findings;
    } cases[] = {
        {"\xe2\x82<ENTER>", "3:4-6 byte 0xE2 is not followed by the bytes of its character\n"},
        {"\xe2\x82<ENTR>", "3:4-6 byte 0xE2 is not followed by the bytes of its character\n"
                           "3:6-12 unknown key name 'ENTR'; did you mean <ENTER>?\n"},
        {"\xc3\xc3\xa4", "3:4-5 byte 0xC3 is not followed by the bytes of its character\n"},
        {"\xf0\x9f\x98\r\n<2>a", "3:4-7 byte 0xF0 is not followed by the bytes of its character\n"},
        {"\xa4x", "3:4-5 byte 0xA4 begins no character\n"},
        // Overlong forms, a surrogate and a code point past U+10FFFF: the
        // bytes that cannot follow the lead are continuation bytes alone.
        {"\xc0\xaf", "3:4-5 byte 0xC0 begins no character\n3:5-6 byte 0xAF begins no character\n"},
        {"\xe0\x80\xafx", "3:4-5 byte 0xE0 begins an encoding of no character\n"
                          "3:5-6 byte 0x80 begins no character\n"
                          "3:6-7 byte 0xAF begins no character\n"},
        {"\xed\xa0\x80", "3:4-5 byte 0xED begins an encoding of no character\n"
                         "3:5-6 byte 0xA0 begins no character\n"
                         "3:6-7 byte 0x80 begins no character\n"},
        {"\xf4\x90\x80\x80", "3:4-5 byte 0xF4 begins an encoding of no character\n"
                             "3:5-6 byte 0x90 begins no character\n"
                             "3:6-7 byte 0x80 begins no character\n"
                             "3:7-8 byte 0x80 begins no character\n"},
        {"\xf5\x80", "3:4-5 byte 0xF5 begins no character\n3:5-6 byte 0x80 begins no character\n"},
    };
    stencil::Options options;
    options.layout = &layout("de");
    options.all_errors = true;
    for (const Case& c : cases) {
        stencil::Result result = stencil::translate_text(HEADER + c.body + "\r\n", options);
        EXPECT_EQ(findings_of(result), c.findings) << c.body;
    }
    // Cut by the end of the file, with no line end behind it.
    stencil::Result at_end = stencil::translate_text(HEADER + std::string("a\xe2\x82"), options);
    EXPECT_EQ(findings_of(at_end),
              "3:5-7 byte 0xE2 is not followed by the bytes of its character\n");
}

// The stencil through a pipe, read `read_size` bytes a read.
stencil::Result piped(const std::string& text, std::size_t read_size,
                      const stencil::Options& options) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    std::string error;
    std::unique_ptr<platform::StencilFile> file =
        platform::StencilFile::open("/dev/fd/" + std::to_string(ends[0]), error);
    ::close(ends[0]);
    if (!file) throw std::runtime_error(error);
    file->set_read_size(read_size);
    return stencil::translate(*file, nullptr, options);
}

// A character whose bytes two reads of a pipe split, at any of its bytes,
// is read whole: typed under a layout that has it, named as itself where
// the layout, or the US tables without one, cannot type it, and shown whole
// in the excerpt.
TEST(LayoutText, ACharacterSplitBetweenTwoReadsIsReadWhole) {
    const std::string characters = "\xc3\xa4\xe2\x82\xac\xc3\x9f";
    for (const char* name : {"de", "us", ""}) {
        stencil::Options options;
        options.layout = *name != '\0' ? &layout(name) : nullptr;
        options.all_errors = true;
        // Each character begins at every place of a read of two or three bytes.
        for (std::string lead : {"", "a", "ab"}) {
            std::string text = HEADER + lead + characters + "x\r\n";
            stencil::Result whole = stencil::translate_text(text, options);
            EXPECT_EQ(whole.status == 0, *name == 'd') << findings_of(whole);
            for (std::size_t read_size : {1, 2, 3}) {
                stencil::Result read = piped(text, read_size, options);
                EXPECT_EQ(read.image, whole.image) << name << " " << read_size;
                ASSERT_EQ(findings_of(read), findings_of(whole)) << name << " " << read_size;
                // A pipe's excerpt shows the line as far as it was read, and
                // no character of it cut into bytes.
                for (std::size_t i = 0; i < read.diagnostics.size(); ++i)
                    EXPECT_TRUE(
                        whole.diagnostics[i].excerpt.starts_with(read.diagnostics[i].excerpt))
                        << name << " " << read_size << ": " << read.diagnostics[i].excerpt;
            }
        }
    }
}
