// How a step of the device protocol ended: the status, and for standard
// error the reason and a hint where there is one. The caller decides what
// ends the run.
#pragma once

#include "../base/status.hpp"

#include <cstdint>
#include <string>

struct Outcome {
    std::uint8_t status = STATUS_SUCCESS;
    std::string reason;
    std::string hint;
};
