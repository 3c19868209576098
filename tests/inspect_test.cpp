// Reading images back: the elements, the refusals of images no stencil
// gives, the listing, the decompiler and its round trip through the
// translator, and the slot taken out of a device's memory.

#include "device/config_block.hpp"
#include "device/extract.hpp"
#include "stencil/decompile.hpp"
#include "stencil/image.hpp"
#include "stencil/image_elements.hpp"
#include "stencil/key_tables.hpp"
#include "stencil/listing.hpp"
#include "support/run_tool.hpp"
#include "support/translate_in_process.hpp"
#include "touchpad.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts the two header lines before the body. The delay given here becomes the image's default
// delay, the value that <RDELAY> stands for: with 20 it is stored as FE 00 14.
std::string stencil(const std::vector<std::string>& body, int delay = 20) {
    std::vector<std::string> lines = {"<0>", "<DELAY=" + std::to_string(delay) + ">"};
    lines.insert(lines.end(), body.begin(), body.end());
    return test::crlf_lines(lines);
}

// A failed translation is reported with its text, but the function still returns whatever image
// there is, since it cannot stop its caller.
Bytes translated(const std::string& text) {
    test::Translation translation = test::translate_in_process(text);
    EXPECT_EQ(translation.status, 0) << text;
    return translation.image;
}

// The body of a decompiled stencil: what follows its two header lines.
std::string body_of(const std::string& decompiled) {
    // Finds the second CRLF by starting just after the first. In "<0>\r\n<DELAY=20>\r\n<1>a" they
    // are at 3 and 15, so the body starts at 17. Both header lines must be there.
    std::size_t second = decompiled.find("\r\n", decompiled.find("\r\n") + 2);
    return decompiled.substr(second + 2);
}

// The property: the decompiled stencil translates back to the same bytes.
void expect_round_trip(const Bytes& image, const std::string& what) {
    // A fatal failure here leaves only this function, not the test that called it; a loop that
    // should stop then has to ask HasFatalFailure().
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    ASSERT_TRUE(stencil::read_image_elements(image, contents, refusal))
        << what << ": refused at " << refusal.offset << ": " << refusal.reason;
    std::string decompiled = stencil::decompiled_stencil(image, contents);
    // Both halves of a line end are checked from either side, so a lone CR or a lone LF fails. A
    // CR as the last character compares with the string's terminating null and fails as well.
    for (std::size_t i = 0; i < decompiled.size(); ++i) {
        if (decompiled[i] == '\n') {
            ASSERT_TRUE(i > 0 && decompiled[i - 1] == '\r') << what;
        }
        if (decompiled[i] == '\r') {
            ASSERT_EQ(decompiled[i + 1], '\n') << what;
        }
    }
    test::Translation back = test::translate_in_process(decompiled);
    ASSERT_EQ(back.status, 0) << what << "\n" << decompiled;
    // Compared as hex so that a failure shows the differing bytes, along with the stencil that
    // produced them.
    EXPECT_EQ(test::hex(back.image), test::hex(image)) << what << "\n" << decompiled;
    // The listing reads every image that the decompiler reads.
    EXPECT_NE(stencil::image_listing(image, contents).find(" bytes of room left\n"),
              std::string::npos);
}

// A file that cannot be opened gives an empty text and no error.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(RoundTrip, ExamplesAndSeedStencils) {
    int files = 0;
    for (const char* folder :
         {TKLDR_SOURCE_DIR "/examples", TKLDR_SOURCE_DIR "/tests/fuzz/seeds"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".tpd") continue;
            test::Translation translation = test::translate_in_process(file_text(entry.path()));
            if (translation.status != 0) continue; // seeds may be faulty on purpose
            expect_round_trip(translation.image, entry.path().string());
            ++files;
        }
    }
    // Guards against a loop that checked nothing, because stencils that do not translate are
    // skipped without a word.
    EXPECT_GE(files, 4);
}

TEST(RoundTrip, StencilsThatAnImageCannotTellApart) {
    const std::vector<std::vector<std::string>> bodies = {
        {"<REM>"},                                 // the smallest image
        {"text before any key<1>a"},               // elements that belong to no key
        {"<5>A<5>B"},                              // a dead definition
        {"<5>A<6>C<5>B<6>D<7>"},                   // two, and an empty last key
        {"<1><OUT=1><REM><OUT=2><OUT=3>"},         // two raw runs in a row
        {"<OUT=9><1><OUT=255><OUT=254><OUT=252>"}, // raw bytes with marker values
        {"<1><DELAY=0><DELAY=65535><DELAY=-1><RDELAY><DELAY=20>"},
        {"<1><SHIFT>a<SHIFT><SHIFT><SHIFT>1!<SHIFT>"}, // Shift on its own and around text
        {"<1><<><>><SHIFT>,<SHIFT>"},
        {"<230><1><115>"},
        {"<1><RE-><-PEAT><-PEAT><RE->"},
    };
    // The first line of each body serves as its label in failure messages.
    for (const auto& body : bodies) expect_round_trip(translated(stencil(body)), body.front());
    // 65535 is the largest value that the two bytes after a delay's mark can hold. Here it is the
    // default delay, so the header has to come back with it too.
    expect_round_trip(translated(stencil({"<1><DELAY=7><RDELAY>"}, 65535)), "delay 65535");
}

TEST(RoundTrip, EveryKeyNameAndCharacter) {
    std::string names = "<1>";
    // The names below KEY_DELAY are those that can stand alone in angle brackets; the loop follows
    // the table, so a name added before it is tested too.
    for (int index = 0; index < stencil::KEY_DELAY; ++index)
        names += "<" + std::string(stencil::key_names[index].name) + ">";
    std::string characters = "<2>";
    // The printable ASCII characters. The angle brackets are left out because they open and close
    // a tag; as characters they are written <<> and <>>, which another test covers.
    for (int c = 0x20; c <= 0x7E; ++c)
        if (c != '<' && c != '>') characters += static_cast<char>(c);
    expect_round_trip(translated(stencil({names, characters})), "names and characters");
}

// Stencils made of random pieces, key numbers repeated on purpose.
TEST(RoundTrip, GeneratedStencils) {
    // The fixed seed gives the same 300 stencils on each run. The standard defines the output of
    // mt19937 exactly, and pick() uses a plain remainder instead of a library distribution, whose
    // results may differ between libraries.
    std::mt19937 random(8);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int translated_rounds = 0;
    for (int round = 0; round < 300; ++round) {
        std::string body;
        int pieces = 1 + pick(60);
        for (int p = 0; p < pieces; ++p) {
            switch (pick(10)) {
            case 0:
                // Odd rounds draw from keys 1 to 6, so definitions repeat often and leave dead
                // ones behind; even rounds draw from the full range 1 to 230.
                body += "<" + std::to_string(1 + pick(round % 2 ? 6 : 230)) + ">";
                break;
            case 1:
                // Starts at 1, since 0x00 closes a raw run and cannot be a byte in it.
                body += "<OUT=" + std::to_string(1 + pick(255)) + ">";
                break;
            case 2:
                // One time in three the value equals the default delay of 20, the case that
                // <RDELAY> stores as the same bytes. The others go up to 69999, past what two
                // bytes hold, and must translate with status 0 as well.
                body += "<DELAY=" + std::to_string(pick(3) == 0 ? 20 : pick(70000)) + ">";
                break;
            case 3: {
                // The repeat marks are drawn singly, so they turn up without a partner or in the
                // wrong order. The comment and the line break add no key of their own but can fall
                // between two raw bytes.
                const char* control[] = {"<RDELAY>", "<RE->", "<-PEAT>", "<REM x>", "\r\n"};
                body += control[pick(5)];
                break;
            }
            case 4:
            case 5:
                body += "<" + std::string(stencil::key_names[pick(stencil::KEY_DELAY)].name) + ">";
                break;
            default: {
                // 0x20 plus 0 to 0x5E covers the printable characters. A drawn angle bracket adds
                // nothing, so a body can have fewer pieces than were drawn.
                auto c = static_cast<char>(0x20 + pick(0x5F));
                if (c != '<' && c != '>') body += c;
                break;
            }
            }
        }
        test::Translation translation = test::translate_in_process(stencil({body}));
        ASSERT_EQ(translation.status, 0) << body;
        expect_round_trip(translation.image, body);
        // Stops at the first stencil that fails fatally, whose body is already in the message,
        // instead of going on through the remaining rounds.
        if (HasFatalFailure()) return;
        ++translated_rounds;
    }
    EXPECT_EQ(translated_rounds, 300);
}

TEST(RoundTrip, LongDefinitionsBreakIntoLinesThatAddNothing) {
    std::string text(400, 'x');
    std::string raw;
    // Forty raw bytes in one run, 360 characters of tags, so the run must be broken over several
    // lines. If a break split it into two runs, the image would gain a closing byte and a new
    // mark, and the round trip below would fail.
    for (int i = 0; i < 40; ++i) raw += "<OUT=200>";
    Bytes image = translated(stencil({"<1>" + text + raw + "<ENTER>"}));
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    ASSERT_TRUE(stencil::read_image_elements(image, contents, refusal));
    std::string decompiled = stencil::decompiled_stencil(image, contents);
    std::size_t start = 0;
    while (start < decompiled.size()) {
        std::size_t end = decompiled.find("\r\n", start);
        // The limit of 78 characters does not count the CRLF.
        EXPECT_LE(end - start, 78u);
        start = end + 2;
    }
    expect_round_trip(image, "long definition");
}

// One readable form where several stencils give the same bytes.
TEST(Decompile, ChoosesOneFormForEachElement) {
    struct Case {
        std::string body;
        std::string decompiled;
    };
    const std::vector<Case> cases = {
        {"<1>Ab!", "<1>ab!\r\n"},
        {"<1><UP><n8><EENTER><NENTER><E/><DEL>", "<1><N8><N8><NENTER><NENTER><N/><N.>\r\n"},
        {"<1><DELAY=20><RDELAY><DELAY=21><DELAY>", "<1><RDELAY><RDELAY><DELAY=21><DELAY=0>\r\n"},
        {"<1><<><>><SHIFT>A<SHIFT>", "<1><<><>><SHIFT>a<SHIFT>\r\n"},
        {"<1><OUT=1> <OUT=2><REM><OUT=3>", "<1><OUT=1> <OUT=2><REM><OUT=3>\r\n"},
        {"<key=7>x<KEY=7>y",
         "<REM nothing points to the next definition: key 7 is defined again further on>\r\n"
         "<7>x\r\n<7>y\r\n"},
        {"hi<2>", "<REM before the first key: no key types what follows>\r\nhi\r\n<2>\r\n"},
        {"<REM only a comment>", "<REM>\r\n"},
    };
    for (const Case& c : cases) {
        Bytes image = translated(stencil({c.body}));
        stencil::ImageElements contents;
        stencil::ImageRefusal refusal;
        ASSERT_TRUE(stencil::read_image_elements(image, contents, refusal)) << c.body;
        std::string decompiled = stencil::decompiled_stencil(image, contents);
        // The 17 characters are the two header lines, 5 and 12 with their CRLFs, and body_of()
        // cuts at the same place.
        EXPECT_EQ(decompiled.substr(0, 17), "<0>\r\n<DELAY=20>\r\n") << c.body;
        EXPECT_EQ(body_of(decompiled), c.decompiled) << c.body;
    }
}

// Works on a copy, so the images good and one_key stay intact from case to case. Writing past the
// end lengthens the copy first, with zeros in any gap.
Bytes with(Bytes image, std::size_t offset, std::vector<std::uint8_t> bytes) {
    if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) image[offset + i] = bytes[i];
    return image;
}

// Cuts the copy or pads it with zeros.
Bytes resized(Bytes image, std::size_t size) {
    image.resize(size);
    return image;
}

TEST(ImageElements, RefusesWhatNoStencilGivesWithOffsetAndReason) {
    // 463 FF, 464 1C; entry 1 = 464, entry 2 = 466 (FF at 465, 466 FC 01 00, 469 FF)
    const Bytes good = translated(stencil({"<1>a<2><OUT=1>"}));
    ASSERT_EQ(test::hex(good, 463), "FF 1C FF FC 01 00 FF");
    // Here 463 FF, 464 1C, 465 FF, 466 32, 467 FF. A DELAY_MARK at 466 leaves a single byte for a
    // value that takes two.
    const Bytes one_key = translated(stencil({"<1>a<2>b"}));
    struct Case {
        Bytes image;
        std::uint32_t offset;
        std::string reason;
    };
    // The entry of key n is at 2n + 1, high byte first, so key 2's is at 5 and key 4's at 9. In
    // good, definitions lie from 464 to 469: 01 D6 points to 470, one past the end, and 01 D3 to
    // 467, inside the raw run. Clearing key 2's entry in one_key leaves the definition behind the
    // mark at 465 without an owner, and no later definition follows that could have replaced it.
    const std::vector<Case> cases = {
        {resized(good, 463), 0, "the image holds 463 bytes; an image holds 464 to 32768"},
        {resized(good, 32769), 0, "the image holds 32769 bytes"},
        {resized(good, 1), 0, "the image holds 1 byte; an image holds"},
        {with(good, 0, {0x01}), 0, "byte 0 is 0x01, not 0x00"},
        {with(good, 464, {0x84}), 464, "byte 0x84 is no element"},
        {with(good, 464, {0x00}), 464, "byte 0x00 is no element: it only closes a raw run"},
        {with(good, 464, {0x02}), 464, "code byte 0x02 is no key name or character"},
        {with(good, 464, {stencil::EXT_MARK}), 464, "EXT_MARK with 0xFF is no key name's bytes"},
        {with(good, 468, {0x02}), 466, "the raw run is not closed by 0x00"},
        {with(good, 467, {0x00}), 466, "the raw run holds no byte"},
        {with(good, 469, {stencil::REPEAT_END}), 469, "the image does not end with a KEY_MARK"},
        {with(one_key, 466, {stencil::DELAY_MARK}), 466, "the image ends inside the value"},
        {with(good, 9, {0x00, 0x05}), 10, "the entry of key 4 is 0x05 in its low byte alone"},
        {with(good, 5, {0x01, 0x00}), 5,
         "the entry of key 2 points to 256, outside the "
         "definitions (464 to 469)"},
        {with(good, 5, {0x01, 0xD6}), 5, "the entry of key 2 points to 470, outside"},
        {with(good, 5, {0x01, 0xD3}), 5, "points to 467, where no key starts"},
        {with(good, 7, {0x01, 0xD0}), 7,
         "the entry of key 3 points to 464, the definition of key "
         "1 too"},
        {with(one_key, 5, {0x00, 0x00}), 465,
         "nothing points to the definition behind this "
         "KEY_MARK"},
    };
    for (const Case& c : cases) {
        stencil::ImageElements contents;
        stencil::ImageRefusal refusal;
        EXPECT_FALSE(stencil::read_image_elements(c.image, contents, refusal)) << c.reason;
        // The offset must match exactly, while the reason may hold more text than the case names.
        // For a bad element it is the element's first byte, for a bad entry the place of the entry
        // itself, except that key 4's stray low byte is reported at 10.
        EXPECT_EQ(refusal.offset, c.offset) << c.reason;
        EXPECT_NE(refusal.reason.find(c.reason), std::string::npos) << refusal.reason;
    }
}

TEST(Listing, WorkedExample) {
    Bytes image = translated(
        stencil({"<1>Ab!", "<2><EUP><DELAY 300><RDELAY>", "<3><OUT 27><OUT 255><RE-><F7><-PEAT>"}));
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    ASSERT_TRUE(stencil::read_image_elements(image, contents, refusal));
    // "!" takes three bytes, the 1 key between two Shifts: 12 16 12. The delay 300 is FE 01 2C, as
    // 1 * 256 + 44. The FF at 481 lies inside a raw run and so does not end the definition; the
    // marks that do, at 469, 478 and 486, are not listed. The room is 32768 - 487 = 32281.
    EXPECT_EQ(stencil::image_listing(image, contents),
              "default delay 20\n"
              "key <1> at 464\n"
              "    464  1C 32 12 16 12                 \"ab!\"\n"
              "key <2> at 470\n"
              "    470  FD 75                          <EUP>\n"
              "    472  FE 01 2C                       <DELAY=300>\n"
              "    475  FE 00 14                       <RDELAY>\n"
              "key <3> at 479\n"
              "    479  FC 1B FF 00                    "
              "<OUT=27><OUT=255>\n"
              "    483  FB                             <RE->\n"
              "    484  83                             <F7>\n"
              "    485  FA                             <-PEAT>\n"
              "end at 486\n"
              "487 bytes, 3 keys defined, 32281 bytes of room "
              "left\n");
}

TEST(Listing, MarksWhatNoKeyReachesAndBreaksLongRuns) {
    std::string raw;
    for (int i = 1; i <= 9; ++i) raw += "<OUT=" + std::to_string(i) + ">";
    // Gives text before the first key, a definition of key 5 that the second one replaces, a raw
    // run too long for one row, and an empty last key.
    Bytes image = translated(stencil({"x <5>A<5>" + raw + "hello world<6>"}));
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    ASSERT_TRUE(stencil::read_image_elements(image, contents, refusal));
    // The raw run breaks after its eighth byte and the text after its tenth. Key 6 is empty, so
    // its address is that of the closing mark, 491. The count of 2 leaves out the replaced
    // definition and the text before the first key.
    EXPECT_EQ(stencil::image_listing(image, contents),
              "default delay 20\n"
              "before the first key at 463\n"
              "    463  22 29                          \"x \"\n"
              "unreferenced at 466\n"
              "    466  1C                             \"a\"\n"
              "key <5> at 468\n"
              "    468  FC 01 02 03 04 05 06 07 08     "
              "<OUT=1><OUT=2><OUT=3><OUT=4><OUT=5><OUT=6><OUT=7><OUT=8>\n"
              "    477  09 00                          <OUT=9>\n"
              "    479  33 24 4B 4B 44 29 1D 44 2D 4B  \"hello worl\"\n"
              "    489  23                             \"d\"\n"
              "key <6> at 491\n"
              "end at 491\n"
              "492 bytes, 2 keys defined, 32276 bytes of room left\n");
}

// A device memory with its configuration block set as given, and the
// definitions of a small image at the slot's addresses.
Bytes memory_with(std::size_t size, std::uint16_t memory_start, std::uint16_t slot1_end,
                  std::uint16_t slot2_start, std::uint16_t memory_top) {
    // Starts from the memory of a new device and changes just these four fields; a caller that
    // wants an image in a slot writes it there itself.
    Bytes memory = touchpad::Touchpad::new_device(size)->ram();
    auto put = [&](std::uint16_t address, std::uint16_t value) {
        // Values are stored high byte first. The remainder brings a device address into the memory
        // vector: with 8192 bytes, address 0x7F6C is index 0x1F6C.
        memory[address % size] = static_cast<std::uint8_t>(value >> 8);
        memory[(address + 1u) % size] = static_cast<std::uint8_t>(value);
    };
    put(device::MEMORY_START_FIELD, memory_start);
    put(device::SLOT1_END_FIELD, slot1_end);
    put(device::SLOT2_START_FIELD, slot2_start);
    put(device::MEMORY_TOP_FIELD, memory_top);
    return memory;
}

TEST(ExtractSlot, RefusesEmptySlotsAndSenselessPlacesNamingTheFields) {
    struct Case {
        Bytes memory;
        std::uint8_t slot;
        std::string reason;
    };
    // A new 8K touchpad: slot 1 empty, ending just below its stencil memory.
    const std::string fresh_fields =
        "memory_start 0xFFFF, slot1_end 0x6000, slot2_start 0x7F63, memory_top 0x7F62";
    // The places are good, 0x6001 to 0x61D0 being 464 bytes, the smallest image. Only the
    // version's low byte is changed, so nothing but the version can cause the refusal.
    Bytes old_version = memory_with(8192, 0x6001, 0x61D0, 0x7F63, 0x7F62);
    old_version[0x7F6C % 8192] = 0x01;
    // Both ends of a slot belong to it. Slot 1 from 0x0001 to 0x0100 holds 256 bytes, too few for
    // an image, and an end one below the start means an empty slot. The 28672 bytes ending at
    // 0x7000 would pass for an image size in a large memory but not in one of 8192 bytes. Slots
    // that overlap are refused whichever of the two is asked for.
    const std::vector<Case> cases = {
        {touchpad::Touchpad::new_device(8192)->ram(), 1,
         "no stencil was ever loaded into this device (" + fresh_fields + ")"},
        {touchpad::Touchpad::new_device(32768)->ram(), 2, "no stencil was ever loaded"},
        {memory_with(32768, 0x0001, 0x0000, 0x7F63, 0x7F62), 1,
         "slot 1 is empty (memory_start 0x0001, slot1_end 0x0000, slot2_start 0x7F63, "
         "memory_top 0x7F62)"},
        {memory_with(32768, 0x0001, 0x01D0, 0x7F63, 0x7F62), 2, "slot 2 is empty"},
        {memory_with(32768, 0x0001, 0x0100, 0x7F63, 0x7F62), 1,
         "slot 1 holds 256 bytes, which is no image size"},
        {memory_with(32768, 0x0001, 0x01D0, 0x7F00, 0x8100), 2,
         "slot 2 would reach past the end of the device memory at 0x7FFF"},
        {memory_with(32768, 0x0001, 0x7000, 0x6000, 0x7F62), 1, "slot 1 would run into slot 2"},
        {memory_with(32768, 0x0001, 0x7000, 0x6000, 0x7F62), 2, "slot 2 would run into slot 1"},
        {memory_with(8192, 0x0001, 0x7000, 0x7F63, 0x7F62), 1,
         "slot 1 holds 28672 bytes, which is no image size"},
        {old_version, 1, "device_version is 0x0401, not the known 0x0400"},
        {Bytes(100), 1, "a device memory holds 8192 or 32768 bytes, not 100"},
    };
    for (const Case& c : cases) {
        Bytes image;
        std::string reason;
        EXPECT_FALSE(device::extract_slot(c.memory, c.slot, image, reason)) << c.reason;
        // Compares the beginning only, so a case may leave out the list of fields that follows the
        // reason.
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason);
    }
}

TEST(ExtractSlot, TurnsDeviceAddressesBackIntoImagePositions) {
    Bytes image = translated(stencil({"<1>a<230>b"}));
    // Slot 2 of the small memory, as a download places it below memory_top.
    auto size = static_cast<std::uint16_t>(image.size());
    // Makes the last byte fall on memory_top. The image has 468 bytes, so the slot starts at
    // 0x7D8F and ends at 0x7F62.
    auto start = static_cast<std::uint16_t>(0x7F62 - size + 1);
    Bytes memory = memory_with(8192, 0x6001, 0x0000, start, 0x7F62);
    for (std::uint16_t i = 0; i < size; ++i) memory[(start + i) % 8192] = image[i];
    // The device holds addresses where the image holds positions, so the start is added to each
    // used entry: key 1's 464 becomes 0x7F5F and key 230's 466 becomes 0x7F61. These are the first
    // and the last entry of the table, so a conversion that stops short at either end would show.
    // Unused entries stay zero.
    for (unsigned key : {1u, 230u}) {
        auto entry = static_cast<std::uint16_t>(image[2 * key + 1] << 8 | image[2 * key + 2]);
        auto stored = static_cast<std::uint16_t>(entry + start);
        memory[(start + 2 * key + 1) % 8192] = static_cast<std::uint8_t>(stored >> 8);
        memory[(start + 2 * key + 2) % 8192] = static_cast<std::uint8_t>(stored);
    }
    Bytes back;
    std::string reason;
    ASSERT_TRUE(device::extract_slot(memory, 2, back, reason)) << reason;
    // Equal only if the start was subtracted from both used entries and the zero entries were left
    // alone.
    EXPECT_EQ(test::hex(back), test::hex(image));

    // An entry that cannot be a definition's address in the slot.
    memory[(start + 3) % 8192] = static_cast<std::uint8_t>(start >> 8);
    // Key 1's entry now holds the slot's own start, which is position 0 of the image, far below
    // 464, where definitions begin.
    memory[(start + 4) % 8192] = static_cast<std::uint8_t>(start);
    EXPECT_FALSE(device::extract_slot(memory, 2, back, reason));
    EXPECT_NE(reason.find("the entry of key 1 in slot 2 holds 0x"), std::string::npos) << reason;
}

} // namespace
