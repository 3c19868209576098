#include "finish.hpp"

#include "ending.hpp"
#include "run.hpp"

#include <cstdlib>
#include <utility>

std::string finish_detail;

namespace {

const Run* ended_run = nullptr;

} // namespace

void finish_ends(const Run* run) {
    ended_run = run;
}

void finish(std::uint8_t status) {
    static const Run no_run;
    std::exit(end_run(Ending{status, std::exchange(finish_detail, {}), {}},
                      ended_run != nullptr ? *ended_run : no_run));
}
