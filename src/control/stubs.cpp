// Stand-ins, to be removed with stubs.hpp once the branches that build the
// real ones are merged.
#include "stubs.hpp"

#include "../device/download.hpp"

#include <cstdio>

Outcome download(const DownloadRequest& request) {
    if (request.verify)
        return {STATUS_IMPROPER_COMMAND, "--verify: this build cannot read back over the line yet",
                ""};
    // The download of today ends the run itself.
    download(request.image, request.slot);
}

Outcome read_slot_over_line(std::uint8_t, std::vector<std::uint8_t>&, std::string&) {
    return {STATUS_LINE_UNAVAILABLE, "this build cannot read a slot over the line yet", ""};
}

namespace lsp {
int serve(int, int) {
    std::fputs("tkldr: the language server is not built into this tkldr\n", stderr);
    return STATUS_IMPROPER_COMMAND;
}
} // namespace lsp

std::string json_report(const std::vector<CheckedStencil>&) {
    return {};
}

std::string sarif_report(const std::vector<CheckedStencil>&, std::string_view) {
    return {};
}
