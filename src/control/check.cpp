// --check: each stencil translated, nothing sent. In text, a line for each
// on standard output ("NAME.tpd: OK, ...") and its findings on standard
// error; as JSON or SARIF, one document on standard output for them all.

#include "../base/status.hpp"
#include "../platform/files.hpp"
#include "base/version.hpp"
#include "modes.hpp"
#include "reports.hpp"
#include "translation_call.hpp"

#include <algorithm>
#include <cstdio>

namespace {

std::uint8_t check_one(const Run& run, const std::string& name,
                       std::vector<CheckedStencil>& checked) {
    const bool text = run.format == ReportFormat::text;
    std::unique_ptr<platform::StencilFile> file;
    if (std::optional<Ending> refusal = open_stencil(name, file)) {
        std::fprintf(stderr, "tkldr: %s\n", refusal->reason.c_str());
        checked.push_back({name, refusal->status, {}});
        return refusal->status;
    }
    stencil::Result result = translate_file(*file, false);
    sort_by_place(result.diagnostics);
    std::uint8_t status = result.status;
    std::size_t warnings = warning_count(result);
    if (status == STATUS_SUCCESS && run.strict && warnings > 0) status = STATUS_LINE_ERROR;
    if (text) {
        say_findings(name, result, true);
    }
    if (result.status == STATUS_SUCCESS && !run.image_path.empty()) {
        std::string error;
        if (!platform::write_file_atomically(run.image_path, result.image, error)) {
            std::fprintf(stderr, "tkldr: cannot write the image to %s: %s\n",
                         run.image_path.c_str(), error.c_str());
            status = std::max(status, STATUS_IMPROPER_COMMAND);
        }
    }
    if (text && result.status == STATUS_SUCCESS) {
        unsigned keys = result.keys_defined();
        std::printf("%s: OK, %zu bytes, %u %s defined\n", name.c_str(), result.image.size(), keys,
                    keys == 1 ? "key" : "keys");
        if (status == STATUS_LINE_ERROR)
            std::fprintf(stderr, "tkldr: %s: %zu %s, which --strict counts as an error\n",
                         name.c_str(), warnings, warnings == 1 ? "warning" : "warnings");
    }
    checked.push_back({name, status, std::move(result.diagnostics)});
    return status;
}

} // namespace

Ending run_check(Run& run) {
    std::vector<CheckedStencil> checked;
    std::uint8_t worst = STATUS_SUCCESS;
    for (const std::string& name : run.stencils)
        worst = std::max(worst, check_one(run, name, checked));
    if (run.format == ReportFormat::text) return {worst, {}, {}};
    std::string report = run.format == ReportFormat::json
                             ? json_report(checked)
                             : sarif_report(checked, TKLDR_VERSION_TEXT);
    std::fputs(report.c_str(), stdout);
    return {worst, {}, {}};
}
