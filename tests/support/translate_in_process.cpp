#include "translate_in_process.hpp"

#include "control/finish.hpp"
#include "platform/stencil_input.hpp"
#include "stencil/diagnostics.hpp"
#include "stencil/image.hpp"
#include "stencil/reader.hpp"
#include "stencil/translator.hpp"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace test {
namespace {

struct RunEnded {
    int status;
};

[[noreturn]] void end_by_throwing(int status) {
    throw RunEnded{status};
}

void discard(const std::string&) {}

} // namespace

Translation translate_in_process(const std::string& stencil, bool bulk_scans) {
    static int fd = -1;
    if (fd < 0) fd = ::memfd_create("stencil", 0);
    void (*earlier_end)(int) = end_of_run;
    end_of_run = end_by_throwing;
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, stencil.data(), stencil.size(), 0) != static_cast<ssize_t>(stencil.size()))
        std::abort();
    reader_bulk_scans = bulk_scans;
    std::string error;
    if (!platform::stencil_open("/proc/self/fd/" + std::to_string(fd), error)) std::abort();
    reader_reset();
    forget_stencil_error();
    raw_mode = 0;
    // Warnings are no part of the result.
    void (*earlier_sink)(const std::string&) = stencil_diagnostic_sink;
    stencil_diagnostic_sink = discard;
    Translation result;
    try {
        image_reset();
        translate_stencil();
        platform::stencil_close();
        result.status = 0;
    } catch (const RunEnded& ended) {
        result.status = ended.status;
    }
    end_of_run = earlier_end;
    stencil_diagnostic_sink = earlier_sink;
    result.image.assign(image, image + image_size);
    return result;
}

} // namespace test
