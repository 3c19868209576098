#include "finish.hpp"

#include "../base/status.hpp"
#include "../stencil/diagnostics.hpp"
#include "../stencil/image.hpp"
#include "../stencil/reader.hpp"
#include "../stencil/translator.hpp"
#include "ending.hpp"
#include "run.hpp"

#include <cstdlib>
#include <utility>

std::string stencil_file_name;
std::string finish_detail;
void (*end_of_run)(int status) = nullptr;

namespace {

const Run* ended_run = nullptr;

// The diagnostic of a fault in the stencil, taken while the stencil is open.
Diagnostic stencil_error;
bool stencil_error_taken = false;

void take_stencil_error(const StencilPlace& place, const std::string& reason) {
    if (stencil_error_taken) return;
    warn_if_no_carriage_return();
    stencil_error = diagnostic_at(place, reason);
    stencil_error_taken = true;
}

} // namespace

void finish_ends(const Run* run) {
    ended_run = run;
}

void finish(std::uint8_t status) {
    Ending ending{status, std::exchange(finish_detail, {}), {}};
    if (status == STATUS_STENCIL_TOO_LARGE)
        take_stencil_error(translation_place(), "the stencil image would grow past " +
                                                    std::to_string(IMAGE_CAPACITY) + " bytes");
    if (status == STATUS_LINE_ERROR || status == STATUS_STENCIL_TOO_LARGE) {
        ending.hint = diagnostic_text(stencil_file_name, "error", stencil_error);
        ending.hint.pop_back(); // the hint's last line is ended for it
    }
    static const Run no_run;
    int code = end_run(std::move(ending), ended_run != nullptr ? *ended_run : no_run, line_number);
    if (end_of_run != nullptr) end_of_run(code);
    std::exit(code);
}

void line_error(const std::string& reason) {
    line_error_at(place_of_cur_char(), reason);
}

void line_error_at(const StencilPlace& place, const std::string& reason) {
    take_stencil_error(place, reason);
    finish(STATUS_LINE_ERROR);
}

const Diagnostic& last_stencil_error() {
    return stencil_error;
}

void forget_stencil_error() {
    stencil_error_taken = false;
    stencil_error = Diagnostic{};
}
