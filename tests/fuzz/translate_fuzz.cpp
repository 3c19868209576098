// Coverage-guided fuzzing of translation: whatever the bytes of a stencil,
// the translator ends in a complete, well-formed image or in a clean error,
// and never touches memory outside its buffers. Every image it makes is read
// back, listed and decompiled, and the decompiled stencil gives it again.

#include "control/finish.hpp"
#include "base/status.hpp"
#include "platform/stencil_input.hpp"
#include "round_trip.hpp"
#include "stencil/diagnostics.hpp"
#include "stencil/image.hpp"
#include "stencil/key_tables.hpp"
#include "stencil/reader.hpp"
#include "stencil/translator.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct RunEnded {
    int status;
};

[[noreturn]] void end_by_throwing(int status) {
    throw RunEnded{status};
}

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken image: %s\n", what);
        std::abort();
    }
}

// Walks the definition stream element by element, stepping over operands.
void check_complete_image() {
    require(image_size >= STREAM_START + 1 && image_size <= IMAGE_CAPACITY, "size");
    require(image[0] == 0x00, "byte 0");
    require(image[image_size - 1] == KEY_MARK, "final KEY_MARK");
    bool key_mark_at[IMAGE_CAPACITY + 1] = {};
    unsigned i = STREAM_START;
    while (i < image_size) {
        std::uint8_t b = image[i];
        if (b == KEY_MARK) {
            key_mark_at[i] = true;
            ++i;
        } else if (b == EXT_MARK) {
            require(i + 1 < image_size && image[i + 1] >= 0x01 && image[i + 1] <= 0x83,
                    "EXT operand");
            i += 2;
        } else if (b == DELAY_MARK) {
            require(i + 2 < image_size, "DELAY operand");
            i += 3;
        } else if (b == RAW_MARK) {
            ++i;
            require(i < image_size && image[i] != RAW_END, "empty raw run");
            while (i < image_size && image[i] != RAW_END) ++i;
            require(i < image_size - 1, "raw run closed before the final KEY_MARK");
            ++i;
        } else {
            require(b == REPEAT_BEGIN || b == REPEAT_END || (b >= 0x01 && b <= 0x83),
                    "stream byte");
            ++i;
        }
    }
    require(i == image_size, "stream ends on an element");
    for (unsigned k = 1; k <= KEY_COUNT; ++k) {
        unsigned e = image[2 * k + 1] << 8 | image[2 * k + 2];
        if (e == 0) continue;
        require(e >= 464 && e <= image_size - 1u, "entry range");
        require(key_mark_at[e - 1], "entry behind a KEY_MARK");
    }
}

struct Result {
    int status;
    std::uint64_t line;
    std::vector<std::uint8_t> image;
    std::string diagnostics; // warnings and notes, then the error
};

std::string collected;

void collect(const std::string& text) {
    collected += text + "\n";
}

// One translation of the stencil in `fd`: with the bulk scans or byte by
// byte, and reading at most `read_size` bytes at a time, so that buffer
// ends fall everywhere.
Result translate_once(int fd, bool bulk, std::size_t read_size) {
    reader_bulk_scans = bulk;
    std::string error;
    if (!platform::stencil_open("/proc/self/fd/" + std::to_string(fd), error)) std::abort();
    platform::stencil_stream.read_size = read_size;

    reader_reset();
    forget_stencil_error();
    collected.clear();
    raw_mode = 0;
    int status = -1;
    try {
        image_reset();
        translate_stencil();
        check_complete_image();
        platform::stencil_close();
        status = 0;
    } catch (const RunEnded& ended) {
        status = ended.status;
    }
    require(status == 0 || status == STATUS_LINE_ERROR || status == STATUS_STENCIL_TOO_LARGE,
            "status of a translation");
    require(image_size <= IMAGE_CAPACITY, "image within its buffer");
    if (status != 0) collected += diagnostic_text("s.tpd", "error", last_stencil_error());
    return {status, line_number, std::vector<std::uint8_t>(image, image + image_size), collected};
}

// The name lookup against the plain scan of the table that it stands for.
void check_lookup(const std::uint8_t* data, std::size_t size) {
    for (std::size_t length = 0; length <= 9 && length <= size; ++length) {
        std::string_view name(reinterpret_cast<const char*>(data), length);
        int expected = KEY_NOT_FOUND;
        for (int index = 0; index < KEY_NAME_COUNT; ++index) {
            if (key_names[index].name == name) {
                expected = index;
                break;
            }
        }
        require(lookup_key_name(name) == expected, "name lookup equals the scan of the table");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = -1;
    if (fd < 0) {
        fd = ::memfd_create("stencil", 0);
        end_of_run = end_by_throwing;
        stencil_diagnostic_sink = collect;
    }
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    check_lookup(data, size);
    // The reader's bulk scans must give exactly what reading byte by byte
    // gives, wherever the buffer ends.
    Result bytewise = translate_once(fd, false, platform::INPUT_BUFFER_SIZE);
    static const bool wide = reader_wide_scans;
    std::size_t small = size == 0 ? 1 : 1 + data[size - 1] % 97;
    for (std::size_t read_size : {platform::INPUT_BUFFER_SIZE, small}) {
        // Wide vectors where the processor has them, and the 16-byte ones.
        reader_wide_scans = wide && read_size != small;
        Result bulk = translate_once(fd, true, read_size);
        require(bulk.status == bytewise.status, "same status both ways");
        require(bulk.line == bytewise.line, "same line number both ways");
        require(bulk.image == bytewise.image, "same image both ways");
        require(bulk.diagnostics == bytewise.diagnostics, "same diagnostics both ways");
    }
    if (bytewise.status == 0) {
        ImageElements contents;
        ImageRefusal refusal;
        if (!read_image_elements(bytewise.image, contents, refusal)) {
            std::fprintf(stderr, "translated image refused at %u: %s\n",
                         static_cast<unsigned>(refusal.offset), refusal.reason.c_str());
            std::abort();
        }
        require_round_trip(bytewise.image, contents);
    }
    return 0;
}
