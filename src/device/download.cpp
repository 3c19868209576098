/*
 * Loads an image into one of the touchpad's two slots over a frame link. run_download sets the
 * order: size check, device version, memory start, placement, transfer, the verify if asked for,
 * end frame. Slot 1 grows up from the memory start and slot 2 down from the memory top, so the
 * room for one depends on the boundary field of the other. What the placement and the memory start
 * probe wrote is handed on in small structs, because the verify checks those fields too. A line
 * fault at any step leaves as a LineFault and becomes an ending in download.
 */
#include "download.hpp"

#include "../base/numbers.hpp"
#include "../base/status.hpp"
#include "../stencil/image.hpp"
#include "config_block.hpp"
#include "link.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace device {

namespace {

// The memory-start probe compares these two pages at 0xF1 to 0xF5: equal
// where the small memory repeats itself.
constexpr std::uint16_t PROBE_LOW_PAGE = 0x5F00;
// The pages lie 0x2000 apart, the size of the small memory, so there 0x5FF1 and 0x7FF1 are the
// same cell.
constexpr std::uint16_t PROBE_HIGH_PAGE = 0x7F00;

// The high byte comes first: 0x60 and then 0x01 read as 0x6001.
std::uint16_t read_field(FrameLink& link, std::uint16_t address) {
    std::uint8_t high = link.peek_byte(address);
    std::uint8_t low = link.peek_byte(static_cast<std::uint16_t>(address + 1));
    return static_cast<std::uint16_t>(high << 8 | low);
}

// The frame is announced with two bytes, and exactly two must follow, the high one first.
void write_field(FrameLink& link, std::uint16_t address, std::uint16_t value) {
    link.begin_write(address, 2);
    link.send_byte(static_cast<std::uint8_t>(value >> 8));
    link.send_byte(static_cast<std::uint8_t>(value & 0xFF));
}

bool version_known(FrameLink& link) {
    std::uint8_t first = link.peek_byte(VERSION_FIELD);
    std::uint8_t second = link.peek_byte(VERSION_FIELD + 1);
    return known_version(first, second);
}

// The memory start, and whether the probe wrote it into the block.
struct MemoryStart {
    std::uint16_t value = 0;
    // Tells the verify whether this run wrote the field; a start that was already settled is not
    // read back.
    bool written = false;
};

// A field that already holds one of the two known starts is taken as it is. Otherwise the probe
// decides and its answer is stored, so that a later download finds it and need not probe.
MemoryStart settle_memory_start(FrameLink& link) {
    std::uint16_t memory_start = read_field(link, MEMORY_START_FIELD);
    if (memory_start == LARGE_MEMORY_START || memory_start == SMALL_MEMORY_START)
        return {memory_start, false};
    memory_start = SMALL_MEMORY_START;
    for (std::uint16_t k = 0xF1; k <= 0xF5; ++k) {
        std::uint8_t a = link.peek_byte(static_cast<std::uint16_t>(PROBE_LOW_PAGE + k));
        std::uint8_t b = link.peek_byte(static_cast<std::uint16_t>(PROBE_HIGH_PAGE + k));
        // One differing pair shows that the two pages are separate cells, which settles it for the
        // large memory; the remaining pairs need no reading.
        if (a != b) {
            memory_start = LARGE_MEMORY_START;
            break;
        }
    }
    write_field(link, MEMORY_START_FIELD, memory_start);
    return {memory_start, true};
}

// Where the image goes, and which boundary field now says so.
struct Placement {
    std::uint16_t load_address = 0;
    // For slot 1 the boundary is the last byte of the image; for slot 2 it is the first, and so
    // equals load_address.
    std::uint16_t boundary_field = 0;
    std::uint16_t boundary = 0;
};

// "the image needs 9000 bytes; slot 2 has 8034 (0x6001 to 0x7F62)".
base::Ending no_room(std::size_t needs, std::uint8_t slot, long first, long last) {
    // Both ends are inclusive and signed, so a last of -1, from a slot 2 that starts at 0, gives
    // no room instead of a huge number.
    long room = last >= first ? last - first + 1 : 0;
    std::string where = room > 0 ? " (0x" + base::hex(static_cast<unsigned>(first), 4) + " to 0x" +
                                       base::hex(static_cast<unsigned>(last), 4) + ")"
                                 : "";
    return {base::STATUS_INSUFFICIENT_MEMORY,
            "the image needs " + std::to_string(needs) + " bytes; slot " + std::to_string(slot) +
                " has " + std::to_string(room) + where,
            {}};
}

std::optional<Placement> place_in_slot1(FrameLink& link, std::uint16_t memory_start,
                                        std::size_t size, base::Ending& refused) {
    // The end is inclusive: 464 bytes from 0x6001 end at 0x61D0. Even the largest image from there
    // ends at 0xE000, so the sum does not wrap.
    auto new_end = static_cast<std::uint16_t>(memory_start + size - 1);
    std::uint16_t slot2_start = read_field(link, SLOT2_START_FIELD);
    if (new_end >= slot2_start) {
        refused = no_room(size, 1, memory_start, static_cast<long>(slot2_start) - 1);
        return std::nullopt;
    }
    // Written only once the image is known to fit, so a refusal leaves the old boundary in place.
    write_field(link, SLOT1_END_FIELD, new_end);
    return Placement{memory_start, SLOT1_END_FIELD, new_end};
}

std::optional<Placement> place_in_slot2(FrameLink& link, std::uint16_t memory_start,
                                        std::size_t size, base::Ending& refused) {
    std::uint16_t memory_top = read_field(link, MEMORY_TOP_FIELD);
    // With memory_top at 0x7F62, 464 bytes start at 0x7D93. An image larger than the top address
    // would wrap: 464 bytes under a top of 0x0100 give 0xFF31, which would seem to lie above slot
    // 1. The size test below catches that.
    auto new_start = static_cast<std::uint16_t>(memory_top - size + 1);
    std::uint16_t slot1_end = read_field(link, SLOT1_END_FIELD);
    // Below memory_start lies no stencil memory: in the small memory that
    // is its own top again, the configuration block among it.
    if (size - 1 > memory_top || new_start <= slot1_end || new_start < memory_start) {
        // An empty slot 1 may have its end below memory_start; the room then counts from
        // memory_start.
        long bottom = std::max<long>(memory_start, static_cast<long>(slot1_end) + 1);
        refused = no_room(size, 2, bottom, memory_top);
        return std::nullopt;
    }
    write_field(link, SLOT2_START_FIELD, new_start);
    return Placement{new_start, SLOT2_START_FIELD, new_start};
}

// The bytes as they go to the touchpad from `load_address` on.
std::vector<std::uint8_t> relocated_image(std::span<const std::uint8_t> image,
                                          std::uint16_t load_address) {
    std::vector<std::uint8_t> sent(image.begin(), image.end());
    // The entries come from the untouched image by the same call as in transfer. The two must stay
    // in step, or the verify would report differences in a good download.
    for (std::uint16_t k = 1; k <= stencil::KEY_COUNT; ++k) {
        std::uint16_t e = stencil::relocated_entry(image, k, load_address);
        sent[stencil::entry_position(k)] = static_cast<std::uint8_t>(e >> 8);
        sent[stencil::entry_position(k) + 1] = static_cast<std::uint8_t>(e & 0xFF);
    }
    return sent;
}

// The whole image goes out in one write frame, its key table relocated on the way. The two
// progress stages split this frame but send nothing of their own.
void transfer(FrameLink& link, std::span<const std::uint8_t> image, std::uint16_t load_address,
              Progress& progress) {
    auto size = static_cast<std::uint16_t>(image.size());
    progress.begin(Progress::Stage::addresses, stencil::STREAM_START);
    link.begin_write(load_address, size);
    for (unsigned n = 0; n < 3; ++n) link.send_byte(image[n]);
    for (std::uint16_t k = 1; k <= stencil::KEY_COUNT; ++k) {
        std::uint16_t e = stencil::relocated_entry(image, k, load_address);
        link.send_byte(static_cast<std::uint8_t>(e >> 8));
        link.send_byte(static_cast<std::uint8_t>(e & 0xFF));
        // Counts the three head bytes and two for each entry: 5 after key 1, 7 after key 2.
        progress.done(2u * k + 3u);
    }
    progress.begin(Progress::Stage::bytes, size);
    for (unsigned n = stencil::STREAM_START; n < size; ++n) {
        link.send_byte(image[n]);
        progress.done(n + 1);
    }
}

// Reads back the slot and every field of the configuration block that the
// download wrote (the boundary, and the memory start where the probe wrote
// it), and compares them with what was sent.
base::Ending verify(FrameLink& link, std::span<const std::uint8_t> image,
                    const Placement& placement, const MemoryStart& memory_start,
                    Progress& progress) {
    std::vector<std::uint8_t> sent = relocated_image(image, placement.load_address);
    struct Expected {
        std::uint16_t address;
        std::uint8_t value;
    };
    std::vector<Expected> expected;
    // The four extra places are for two fields of two bytes, the most that are added below.
    expected.reserve(sent.size() + 4);
    for (std::size_t i = 0; i < sent.size(); ++i)
        expected.push_back({static_cast<std::uint16_t>(placement.load_address + i), sent[i]});
    const auto expect_field = [&](std::uint16_t field, std::uint16_t value) {
        expected.push_back({field, static_cast<std::uint8_t>(value >> 8)});
        expected.push_back(
            {static_cast<std::uint16_t>(field + 1), static_cast<std::uint8_t>(value & 0xFF)});
    };
    if (memory_start.written) expect_field(MEMORY_START_FIELD, memory_start.value);
    expect_field(placement.boundary_field, placement.boundary);

    progress.begin(Progress::Stage::verify, expected.size());
    std::optional<Expected> first_wrong;
    std::uint8_t first_read = 0;
    std::size_t wrong = 0;
    // Reads first_wrong, so it may be called only after a difference was found.
    const auto difference = [&] {
        return "VERIFY FAILED AT " + base::hex(first_wrong->address, 4) + ": WROTE " +
               base::hex(first_wrong->value, 2) + ", READ " + base::hex(first_read, 2) + "; " +
               std::to_string(wrong) + (wrong == 1 ? " BYTE DIFFERS" : " BYTES DIFFER");
    };
    std::size_t i = 0;
    try {
        for (; i < expected.size(); ++i) {
            progress.done(i);
            std::uint8_t read = link.peek_byte(expected[i].address);
            // The loop goes on after a difference, because the message gives the number of all
            // differing bytes.
            if (read == expected[i].value) continue;
            if (wrong++ == 0) {
                first_wrong = expected[i];
                first_read = read;
            }
        }
    } catch (LineFault& fault) {
        // A difference found before the line failed is not lost with it.
        if (first_wrong) {
            // The read that failed never reached the increment, so i is the number of bytes read
            // back in full.
            std::string text = difference() + " IN THE FIRST " + std::to_string(i);
            progress.verdict(text);
            fault.ending.reason += "; before that, the verify found: " + text;
        }
        // Rethrows the same object, so the reason extended above reaches the handler in download.
        throw;
    }
    if (!first_wrong) {
        progress.verdict("VERIFIED " + std::to_string(expected.size()) +
                         " BYTES: THE TOLVERAN HOLDS WHAT WAS SENT");
        return {};
    }
    std::string text = difference();
    progress.verdict(text);
    return {base::STATUS_VERIFY_FAILED, text, {}};
}

base::Ending run_download(FrameLink& link, const DownloadRequest& request, Progress& progress) {
    std::span<const std::uint8_t> image = request.image;
    // Checked before anything goes over the line. The placement and the transfer rely on it: the
    // size must fit in 16 bits and the key table must be there in full.
    if (image.size() < stencil::IMAGE_MINIMUM || image.size() > stencil::IMAGE_CAPACITY)
        return {base::STATUS_NOT_AN_IMAGE,
                stencil::image_size_words() + ", not " + std::to_string(image.size()),
                {}};
    if (!version_known(link)) return {base::STATUS_INCOMPATIBLE_VERSION, {}, {}};
    MemoryStart memory_start = settle_memory_start(link);
    base::Ending refused;
    std::optional<Placement> placement =
        request.slot == 2 ? place_in_slot2(link, memory_start.value, image.size(), refused)
                          : place_in_slot1(link, memory_start.value, image.size(), refused);
    // No slot boundary has been written at this point, but a memory start settled by the probe
    // stays in the device.
    if (!placement) return refused;
    transfer(link, image, placement->load_address, progress);
    base::Ending outcome;
    if (request.verify) outcome = verify(link, image, *placement, memory_start, progress);
    // Sent after a failed verify as well; only a refusal or a line fault skips it.
    link.end_transfer();
    return outcome;
}

} // namespace

base::Ending download(FrameLink& link, const DownloadRequest& request, Progress& progress) {
    try {
        return run_download(link, request, progress);
    } catch (const LineFault& fault) {
        return fault.ending;
    }
}

} // namespace device
