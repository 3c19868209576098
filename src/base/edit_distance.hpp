// How far apart two words are, for a did-you-mean: the edits (an insert, a
// delete, a replace, a swap of neighbours) that turn one into the other.
#pragma once

#include <cstddef>
#include <string_view>

std::size_t edit_distance(std::string_view a, std::string_view b);
