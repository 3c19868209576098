// Stand-ins, to be removed, for what other branches build: the download and
// the read-back that hand back an Outcome (src/device/outcome.hpp,
// download.hpp, readback.hpp), the language server (src/lsp/server.hpp)
// and the check's reports (src/control/reports.hpp). The names and types
// are theirs; when those land, the modes include them instead and this
// file and stubs.cpp go.
#pragma once

#include "../base/diagnostic.hpp"
#include "../base/status.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

namespace lsp {
int serve(int in_fd, int out_fd);
}

struct CheckedStencil {
    std::string file;
    std::uint8_t status = 0;
    std::vector<Diagnostic> diagnostics;
};
// Empty in this stand-in: the reports are not built.
std::string json_report(const std::vector<CheckedStencil>& stencils);
std::string sarif_report(const std::vector<CheckedStencil>& stencils, std::string_view version);
