/*
 * Fills a table of distances between the beginnings of both words row by row, so time grows with
 * the product of their lengths and memory with the length of b.
 */
#include "edit_distance.hpp"

#include <algorithm>
#include <vector>

namespace base {

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rows are enough: a swap looks two rows back.
    const std::size_t width = b.size() + 1;
    std::vector<std::size_t> rows(3 * width);
    auto row = [&](std::size_t i) { return rows.data() + (i % 3) * width; };
    for (std::size_t j = 0; j < width; ++j) row(0)[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t* d = row(i);
        const std::size_t* up = row(i - 1);
        // At i = 1 the index wraps, but % 3 still lands inside rows and the i > 1 test keeps it
        // unread.
        const std::size_t* two_up = row(i - 2);
        d[0] = i;
        for (std::size_t j = 1; j < width; ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[j] = std::min({up[j] + 1, d[j - 1] + 1, up[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[j] = std::min(d[j], two_up[j - 2] + 1);
        }
    }
    return row(a.size())[b.size()];
}

} // namespace base
