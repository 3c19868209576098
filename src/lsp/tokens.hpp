// The stencil as an editor colours it: every element of one translation as
// a token of its kind, cut at line ends, in the order of the text.
#pragma once

#include "positions.hpp"

#include "../stencil/translation.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lsp {

enum class TokenType : std::uint8_t {
    key_number,   // <5>, and the header's <0>
    key_name,     // <ENTER>
    modifier,     // <SHIFT>, <CTRL>, <ALT> and their right-hand twins
    delay,        // <DELAY=n>, <RDELAY>, the header's <DELAY=n>
    raw_byte,     // <OUT=n>
    repeat,       // <RE->, <-PEAT>
    comment,      // <REM ...>
    text,         // plain characters
    unknown_name, // a name the tables do not know
};

// The names the server announces, in the order of TokenType.
inline constexpr std::array<std::string_view, 9> token_type_names = {
    "keyNumber", "keyName", "modifier", "delay",      "rawByte",
    "repeat",    "comment", "text",     "unknownName"};

struct Token {
    std::uint64_t line = 0;      // from 0
    std::uint64_t character = 0; // in the units of the encoding
    std::uint64_t length = 0;
    TokenType type = TokenType::text;
};

// The tokens of `text` as `result` (a translation with its elements) took
// it; an unknown key name comes from its diagnostic.
std::vector<Token> tokens(std::string_view text, const stencil::Result& result, Encoding encoding);

} // namespace lsp
