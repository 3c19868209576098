// Whole files the tool keeps: written atomically, so that an interrupted or
// failed write leaves the old file as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Writes `bytes` to a new file beside `path` and renames it over `path`.
bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::string& error);

// The whole file; std::nullopt with `missing` set when it does not exist,
// or with `error` set when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path, bool& missing,
                                                         std::string& error);

} // namespace platform
