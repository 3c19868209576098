// The stand-ins of stubs.hpp, each only where the real one is missing.
#include "stubs.hpp"

#include <cstdio>

#ifdef TKLDR_DEVICE_STAND_IN
#include "../device/download.hpp"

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
#endif

#ifdef TKLDR_LSP_STAND_IN
namespace lsp {
int serve(int, int) {
    std::fputs("tkldr: the language server is not built into this tkldr\n", stderr);
    return STATUS_IMPROPER_COMMAND;
}
} // namespace lsp
#endif

#ifdef TKLDR_REPORTS_STAND_IN
std::string json_report(const std::vector<CheckedStencil>&) {
    return {};
}

std::string sarif_report(const std::vector<CheckedStencil>&, std::string_view) {
    return {};
}
#endif
