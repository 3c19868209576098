// Stand-ins, to be removed, for what other branches build: the download and
// the read-back that hand back an Outcome (src/device/outcome.hpp,
// download.hpp, readback.hpp), the language server (src/lsp/server.hpp). The names and types are
// theirs; when those land, the driver includes them instead and this file
// and stubs.cpp go.
#pragma once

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
