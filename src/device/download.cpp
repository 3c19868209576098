#include "download.hpp"

#include "../base/screen_layout.hpp"
#include "../base/status.hpp"
#include "../control/finish.hpp"
#include "../platform/console.hpp"
#include "../stencil/image.hpp"
#include "config_block.hpp"
#include "link.hpp"

namespace {

// The memory-start probe compares these two pages at 0xF1 to 0xF5: equal
// where the small memory repeats itself.
constexpr std::uint16_t PROBE_LOW_PAGE = 0x5F00;
constexpr std::uint16_t PROBE_HIGH_PAGE = 0x7F00;

std::uint16_t read_field(std::uint16_t address) {
    std::uint8_t high = peek_byte(address);
    std::uint8_t low = peek_byte(static_cast<std::uint16_t>(address + 1));
    return static_cast<std::uint16_t>(high << 8 | low);
}

void write_field(std::uint16_t address, std::uint16_t value) {
    begin_write(address, 2);
    send_byte(static_cast<std::uint8_t>(value >> 8));
    send_byte(static_cast<std::uint8_t>(value & 0xFF));
}

void show_progress(int row, unsigned sent) {
    platform::console_place(PROGRESS_COLUMN, row);
    platform::console_write_number(sent);
}

void check_version() {
    std::uint8_t first = peek_byte(VERSION_FIELD);
    std::uint8_t second = peek_byte(VERSION_FIELD + 1);
    if (first != DEVICE_VERSION_HIGH || second != DEVICE_VERSION_LOW)
        finish(STATUS_INCOMPATIBLE_VERSION);
}

std::uint16_t settle_memory_start() {
    std::uint16_t memory_start = read_field(MEMORY_START_FIELD);
    if (memory_start == LARGE_MEMORY_START || memory_start == SMALL_MEMORY_START)
        return memory_start;
    memory_start = SMALL_MEMORY_START;
    for (std::uint16_t k = 0xF1; k <= 0xF5; ++k) {
        std::uint8_t a = peek_byte(static_cast<std::uint16_t>(PROBE_LOW_PAGE + k));
        std::uint8_t b = peek_byte(static_cast<std::uint16_t>(PROBE_HIGH_PAGE + k));
        if (a != b) {
            memory_start = LARGE_MEMORY_START;
            break;
        }
    }
    write_field(MEMORY_START_FIELD, memory_start);
    return memory_start;
}

std::uint16_t place_in_slot1(std::uint16_t memory_start, std::uint16_t image_size) {
    auto new_end = static_cast<std::uint16_t>(memory_start + image_size - 1);
    std::uint16_t slot2_start = read_field(SLOT2_START_FIELD);
    if (new_end >= slot2_start) finish(STATUS_INSUFFICIENT_MEMORY);
    write_field(SLOT1_END_FIELD, new_end);
    return memory_start;
}

std::uint16_t place_in_slot2(std::uint16_t image_size) {
    std::uint16_t memory_top = read_field(MEMORY_TOP_FIELD);
    auto new_start = static_cast<std::uint16_t>(memory_top - image_size + 1);
    std::uint16_t slot1_end = read_field(SLOT1_END_FIELD);
    if (image_size - 1 > memory_top || new_start <= slot1_end) finish(STATUS_INSUFFICIENT_MEMORY);
    write_field(SLOT2_START_FIELD, new_start);
    return new_start;
}

void transfer(std::span<const std::uint8_t> image, std::uint16_t load_address) {
    auto image_size = static_cast<std::uint16_t>(image.size());
    platform::console_place(1, ADDRESS_ROW);
    platform::console_write("COMPUTING ADDRESS");
    begin_write(load_address, image_size);
    for (unsigned n = 0; n < 3; ++n) send_byte(image[n]);
    for (std::uint16_t k = 1; k <= KEY_COUNT; ++k) {
        std::uint16_t e = relocated_entry(image, k, load_address);
        send_byte(static_cast<std::uint8_t>(e >> 8));
        send_byte(static_cast<std::uint8_t>(e & 0xFF));
        show_progress(ADDRESS_ROW, 2u * k + 3u);
    }
    platform::console_place(1, TRANSFER_ROW);
    platform::console_write("BYTES TRANSFERED");
    for (unsigned n = STREAM_START; n < image_size; ++n) {
        send_byte(image[n]);
        show_progress(TRANSFER_ROW, n + 1);
    }
    end_transfer();
}

} // namespace

void download(std::span<const std::uint8_t> image, std::uint8_t slot) {
    check_version();
    std::uint16_t memory_start = settle_memory_start();
    auto image_size = static_cast<std::uint16_t>(image.size());
    std::uint16_t load_address =
        slot == 2 ? place_in_slot2(image_size) : place_in_slot1(memory_start, image_size);
    transfer(image, load_address);
    finish(STATUS_SUCCESS);
}
