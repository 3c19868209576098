// How far apart two words are, for a did-you-mean: the edits (an insert, a
// delete, a replace, a swap of neighbours) that turn one into the other.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace base {

std::size_t edit_distance(std::string_view a, std::string_view b);

// The row of a table whose name is nearest to `word`, the first of them
// where several are as near, and its distance; what is near enough to
// offer is the caller's to say.
template <typename Row, std::size_t N, typename NameOf>
std::pair<const Row*, std::size_t> nearest_by_name(const Row (&rows)[N], std::string_view word,
                                                   NameOf name_of) {
    const Row* nearest = nullptr;
    std::size_t best = 0;
    for (const Row& row : rows) {
        std::size_t distance = edit_distance(word, name_of(row));
        if (nearest == nullptr || distance < best) {
            nearest = &row;
            best = distance;
        }
    }
    return {nearest, best};
}

} // namespace base
