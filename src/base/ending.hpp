// What a run, or a step of it, ends with: the status, and for standard
// error the reason in the tool's words ("tkldr: REASON") and lines given
// whole behind it (a stencil diagnostic with its source line, a pointer to
// --help). The device protocol hands one back; end_run ends the run with it.
#pragma once

#include "status.hpp"

#include <cstdint>
#include <string>

namespace base {

struct Ending {
    std::uint8_t status = STATUS_SUCCESS;
    std::string reason;
    std::string hint;
    // The number behind the screen's status-2 and status-6 texts.
    std::uint64_t screen_line = 1;
};

} // namespace base
