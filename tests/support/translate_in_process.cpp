/*
 * Hands a stencil to translate_text and keeps the status and the moved-out image of its result.
 */
#include "translate_in_process.hpp"

#include "stencil/translation.hpp"

namespace test {

Translation translate_in_process(const std::string& stencil) {
    stencil::Result result = stencil::translate_text(stencil);
    return {result.status, std::move(result.image)};
}

} // namespace test
