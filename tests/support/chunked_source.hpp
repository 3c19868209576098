// A stencil in memory handed to the translation `step` bytes at a time,
// keeping what the reader asks to keep, as the file source does: so that
// the ends of the reader's window fall everywhere. As a pipe, it gives
// again only the bytes of its window (its size stays known, for the
// warnings that tell what an end byte leaves unread).
#pragma once

#include "stencil/translation.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace test {

class ChunkedSource : public stencil::Source {
public:
    ChunkedSource(std::string_view text, std::size_t step, bool pipe = false)
        : text_(text), step_(step), pipe_(pipe) {}
    bool refill(stencil::Window& window, std::uint64_t keep_from) override {
        if (given_ >= text_.size()) {
            window.ended = true;
            return false;
        }
        std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(keep_from, given_));
        std::size_t count = std::min(step_, text_.size() - given_);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
        window.begin = bytes + from;
        window.next = bytes + given_;
        window.limit = bytes + given_ + count;
        window.offset = from;
        window_from_ = from;
        given_ += count;
        return true;
    }
    std::string bytes_at(std::uint64_t from, std::size_t count) const override {
        if (pipe_) {
            if (from < window_from_ || from >= given_) return {};
            count = std::min<std::size_t>(count, static_cast<std::size_t>(given_ - from));
        }
        if (from >= text_.size()) return {};
        return std::string(text_.substr(static_cast<std::size_t>(from), count));
    }
    std::optional<std::uint64_t> size() const override { return text_.size(); }

private:
    std::string_view text_;
    std::size_t step_;
    bool pipe_;
    std::size_t given_ = 0;
    std::size_t window_from_ = 0;
};

} // namespace test
