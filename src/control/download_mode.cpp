// The normal run, and the restore of an image file: the banner, the image
// (translated, or read and checked), the operator's Shift + Load, and the
// download into the slot.

#include "download_mode.hpp"
#include "../base/screen_layout.hpp"
#include "../base/status.hpp"
#include "../base/utf8.hpp"
#include "../device/download.hpp"
#include "../platform/console.hpp"
#include "../platform/files.hpp"
#include "../stencil/image.hpp"
#include "../stencil/image_elements.hpp"
#include "line_run.hpp"
#include "messages.hpp"
#include "modes.hpp"
#include "options.hpp"
#include "read_progress.hpp"
#include "recording.hpp"
#include "translation_call.hpp"

#include <unistd.h>

namespace control {

namespace {

// The screen comes up: the console, what the command line warned of, the
// banner. A run that cannot have its line ends before the banner.
std::optional<base::Ending> start_screen(Run& run) {
    if (std::optional<base::Ending> refusal = open_line_run(run)) return refusal;
    if (std::string plain = platform::console().open(); !plain.empty()) tool_message(plain);
    for (const std::string& warning : run.warnings) warning_message(warning);
    platform::console().clear();
    write_banner(run);
    return std::nullopt;
}

// The screen's progress, watched for how far the image's write got. Once
// its write frame is whole, the emulated touchpad's memory is saved at
// once: whatever ends the run later, a signal among them, keeps it.
class PhaseWatch : public device::Progress {
public:
    PhaseWatch(device::Progress& shown, Run& run) : shown_(shown), run_(run) {}
    void begin(Stage stage, std::size_t total) override {
        stage_ = stage;
        total_ = total;
        if (stage == Stage::addresses) reach(PendingRecord::Phase::writing);
        if (stage == Stage::verify) reach(PendingRecord::Phase::written);
        shown_.begin(stage, total);
    }
    void done(std::size_t done) override {
        if (stage_ == Stage::bytes && done == total_) reach(PendingRecord::Phase::written);
        shown_.done(done);
    }
    void verdict(const std::string& text) override { shown_.verdict(text); }

private:
    void reach(PendingRecord::Phase phase) {
        if (run_.record->phase == phase) return;
        run_.record->phase = phase;
        if (phase == PendingRecord::Phase::written) run_.frames->line->keep();
        refresh_signal_line(run_);
        record_progress(run_);
    }

    device::Progress& shown_;
    Run& run_;
    Stage stage_ = Stage::addresses;
    std::size_t total_ = 0;
};

// The record is armed once the operator has pressed Shift + Load: a run
// that never reached the touchpad changed nothing.
base::Ending download_image(Run& run, const std::vector<std::uint8_t>& image, const char* kind,
                            std::string source) {
    PendingRecord pending = prepare_record(run, kind, std::move(source), image);
    warn_of_idle_faults(run, image.size());
    set_signal_line(run, "nothing was written");
    if (std::optional<base::Ending> ended = wait_for_operator(run)) return *ended;
    run.record = std::move(pending);
    refresh_signal_line(run);
    if (std::optional<base::Ending> refused = take_backup(run)) return *refused;
    announce_download_time(run, image.size());
    ScreenProgress shown(*run.frames);
    PhaseWatch progress(shown, run);
    return download(*run.frames, device::DownloadRequest{image, run.slot, run.verify}, progress);
}

// Row 6 says what is loaded; the request keeps its row 9.
void write_caption(const std::string& text) {
    std::string caption = text;
    if (caption.size() > static_cast<std::size_t>(base::SCREEN_COLUMNS))
        caption.resize(base::utf8_cut_before(caption, base::SCREEN_COLUMNS));
    platform::console().write(caption);
    platform::console().place(1, base::LINE_COUNTER_ROW);
}

// A name in the normal run gets ".tpd" whatever it ends in; where that is
// the reason the stencil is not found, say so.
std::string extension_hint(const std::string& file) {
    std::string name = file.substr(0, file.size() - 4);
    if (!name.ends_with(".tpd") || ::access(file.c_str(), F_OK) == 0) return {};
    return "; give the stencil name without .tpd: tkldr " + name.substr(0, name.size() - 4);
}

} // namespace

base::Ending run_download(Run& run) {
    // Before the screen: a layout that does not compile is a refused command.
    if (std::optional<base::Ending> refusal = load_layout(run)) return *refusal;
    if (std::optional<base::Ending> refusal = start_screen(run)) return *refusal;
    if (run.stencils.empty()) return {base::STATUS_IMPROPER_COMMAND, "no stencil named", HELP_HINT};
    const std::string& stencil = run.stencils.front();
    std::unique_ptr<platform::StencilFile> file;
    if (std::optional<base::Ending> refusal = open_stencil(stencil, file)) {
        refusal->reason += extension_hint(stencil);
        return *refusal;
    }
    platform::console().write(base::TRANSLATION_CAPTION);
    platform::console().new_line();
    platform::console().write(base::LINE_COUNTER_CAPTION);
    stencil::Result result = translate_file(run, *file, true);
    if (std::optional<base::Ending> refusal = read_failure(stencil, *file)) return *refusal;
    say_findings(stencil, result);
    if (result.status != base::STATUS_SUCCESS) return error_ending(stencil, result);
    if (!run.image_path.empty()) {
        std::string error;
        if (!platform::write_file_atomically(run.image_path, result.image, error))
            return {base::STATUS_IMPROPER_COMMAND,
                    "cannot write the image to " + run.image_path + ": " + error,
                    {}};
    }
    return download_image(run, result.image, "download", stencil);
}

base::Ending run_restore(Run& run) {
    // The image is read and checked before anything is opened or sent.
    platform::FileRead read =
        platform::read_bounded_file(run.from_image, stencil::IMAGE_CAPACITY, true);
    if (read.status == platform::FileRead::too_large)
        return {base::STATUS_NOT_AN_IMAGE,
                run.from_image + ": " + read.error + "; " + stencil::image_size_words(),
                {}};
    if (read.status != platform::FileRead::ok)
        return {
            base::STATUS_IMPROPER_COMMAND, "cannot open " + run.from_image + ": " + read.error, {}};
    // Its form alone: a key that only a keyboard layout's text gives is a key
    // for the touchpad all the same.
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    if (!stencil::read_image_elements(read.bytes, contents, refusal, nullptr, true))
        return {base::STATUS_NOT_AN_IMAGE,
                not_an_image(run.from_image, read.bytes, refusal) + "; nothing was sent",
                {}};
    if (std::optional<base::Ending> refusal_to_start = start_screen(run)) return *refusal_to_start;
    write_caption("IMAGE FILE " + run.from_image);
    return download_image(run, read.bytes, "restore", run.from_image);
}

base::Ending download_stored_image(Run& run, const std::vector<std::uint8_t>& image,
                                   const char* kind, const std::string& source) {
    if (std::optional<base::Ending> refusal_to_start = start_screen(run)) return *refusal_to_start;
    write_caption("UNDO: THE IMAGE BEFORE THE LAST DOWNLOAD" +
                  (source.empty() ? std::string() : ", " + source));
    return download_image(run, image, kind, source);
}

} // namespace control
