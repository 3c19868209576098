// Coverage-guided fuzzing of the history's reader: whatever the file holds,
// the records read from it are written back as lines that read back to the
// same records, and the listing of them is made without fault.

#include "control/history.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<control::Record> records = control::parse_history(text);
    std::string written = format_history(records);
    // Paths that are no UTF-8 are written with a replacement; such records
    // read back with other paths, but every record reads back as one.
    std::vector<control::Record> again = control::parse_history(written);
    if (again.size() != records.size()) {
        std::fprintf(stderr, "history: %zu records read back as %zu\n", records.size(),
                     again.size());
        std::abort();
    }
    if (format_history(again) != written) {
        std::fprintf(stderr, "history: the records do not write back alike\n");
        std::abort();
    }
    (void)history_listing(records);
    return 0;
}
