// --check: each stencil translated, nothing sent, a line for each on
// standard output ("NAME.tpd: OK, ...") or its diagnostic on standard error.

#include "../base/status.hpp"
#include "../platform/files.hpp"
#include "modes.hpp"
#include "translation_call.hpp"

#include <cstdio>

namespace {

Ending check_one(Run& run, const std::string& stencil) {
    Translated translated = translate_stencil_file(stencil);
    if (translated.refusal) return *translated.refusal;
    if (!run.image_path.empty()) {
        std::string error;
        if (!platform::write_file_atomically(run.image_path, translated.image, error))
            return {STATUS_IMPROPER_COMMAND,
                    "cannot write the image to " + run.image_path + ": " + error,
                    {}};
    }
    unsigned keys = translated.keys_defined;
    std::printf("%s: OK, %zu bytes, %u %s defined\n", stencil.c_str(), translated.image.size(),
                keys, keys == 1 ? "key" : "keys");
    if (run.strict && translated.warnings > 0)
        return {STATUS_LINE_ERROR,
                stencil + ": " + std::to_string(translated.warnings) +
                    (translated.warnings == 1 ? " warning" : " warnings") +
                    ", which --strict counts as errors",
                {}};
    return {};
}

} // namespace

Ending run_check(Run& run) {
    if (run.format != ReportFormat::text)
        return {STATUS_IMPROPER_COMMAND,
                "--format=json and --format=sarif need the translation as a value, which this "
                "build does not have yet",
                {}};
    return for_each_stencil(run, check_one, false);
}
