// What other branches build, reached through one header until they are
// merged: the download and the read-back that hand back an Outcome
// (src/device/outcome.hpp, download.hpp, readback.hpp), the language server
// (src/lsp/server.hpp) and the check's reports (src/control/reports.hpp).
// Where a real header is there it is included; where it is not, a stand-in
// with its names and types is declared here (and defined in stubs.cpp).
// Once all are merged, the modes include the real headers and this file and
// stubs.cpp go.
#pragma once

#include "../base/diagnostic.hpp"
#include "../base/status.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if __has_include("../device/outcome.hpp")
#include "../device/download.hpp"
#include "../device/outcome.hpp"
#include "../device/readback.hpp"
#else
#define TKLDR_DEVICE_STAND_IN 1
struct Outcome {
    std::uint8_t status = STATUS_SUCCESS;
    std::string reason;
    std::string hint;
};

struct DownloadRequest {
    std::span<const std::uint8_t> image;
    std::uint8_t slot = 1;
    bool verify = false;
};
Outcome download(const DownloadRequest& request);

Outcome read_slot_over_line(std::uint8_t slot, std::vector<std::uint8_t>& image,
                            std::string& memory_map);
#endif

#if __has_include("../lsp/server.hpp")
#include "../lsp/server.hpp"
#else
#define TKLDR_LSP_STAND_IN 1
namespace lsp {
int serve(int in_fd, int out_fd);
}
#endif

#if __has_include("reports.hpp")
#include "reports.hpp"
#else
#define TKLDR_REPORTS_STAND_IN 1
struct CheckedStencil {
    std::string file;
    std::uint8_t status = 0;
    std::vector<Diagnostic> diagnostics;
};
// Empty in the stand-in: the reports are not built.
std::string json_report(const std::vector<CheckedStencil>& stencils);
std::string sarif_report(const std::vector<CheckedStencil>& stencils, std::string_view version);
#endif
