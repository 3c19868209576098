#include "recording.hpp"

#include "../base/screen_layout.hpp"
#include "../base/status.hpp"
#include "../device/config_block.hpp"
#include "../device/extract.hpp"
#include "../device/readback.hpp"
#include "../platform/console.hpp"
#include "../platform/files.hpp"
#include "../platform/signals.hpp"
#include "download_mode.hpp"
#include "messages.hpp"
#include "modes.hpp"
#include "read_progress.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace control {

namespace {

std::string now_utc() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The device file as the history names it: absolute, so that a run from
// another folder finds its records.
std::string device_of(const Run& run) {
    if (run.link.kind != Link::Kind::emulator || run.device_path.empty()) return {};
    std::error_code ignored;
    std::filesystem::path path = std::filesystem::absolute(run.device_path, ignored);
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ignored);
    return (canonical.empty() ? path : canonical).string();
}

std::string where(const Run& run) {
    return run.device_path.empty() ? run.link.text : run.device_path;
}

// The slot's image as the device file holds it before the download; left
// unknown where the file cannot be read whole.
void read_before_from_device_file(const std::string& path, std::uint8_t slot,
                                  PendingRecord& pending) {
    platform::FileRead read = platform::read_bounded_file(path, device::LARGE_MEMORY_SIZE);
    if (read.status != platform::FileRead::ok || (read.bytes.size() != device::SMALL_MEMORY_SIZE &&
                                                  read.bytes.size() != device::LARGE_MEMORY_SIZE))
        return;
    std::vector<std::uint8_t> image;
    std::string reason;
    if (!device::extract_slot(read.bytes, slot, image, reason)) {
        pending.record.before = {SlotContent::empty, {}};
        return;
    }
    pending.record.before = {SlotContent::image, image_hash(image)};
    pending.before = std::move(image);
}

} // namespace

PendingRecord prepare_record(const Run& run, const char* kind, std::string source,
                             std::span<const std::uint8_t> image) {
    PendingRecord pending;
    pending.folder = history_folder();
    // A store that cannot take the record is said once, and left alone.
    if (std::string problem = history_problem(pending.folder); !problem.empty()) {
        warning_message("the run is not recorded: " + problem);
        pending.folder.clear();
    }
    std::string warning;
    std::vector<Record> records = load_history(pending.folder, warning);
    if (!warning.empty()) warning_message(warning);
    Record& record = pending.record;
    record.time = now_utc();
    record.kind = kind;
    record.link = run.link.text;
    record.device = device_of(run);
    record.slot = run.slot;
    record.source = std::move(source);
    record.image = image_hash(image);
    record.image_size = image.size();
    record.before = slot_content(records, record.link, record.device, run.slot);
    // An emulated touchpad without a device file yet is new: its slots are
    // empty. One with a device file holds the slot's old image in it.
    std::error_code ignored;
    if (run.link.kind == Link::Kind::emulator &&
        (run.device_path.empty() || !std::filesystem::exists(run.device_path, ignored)))
        record.before = {SlotContent::empty, {}};
    else if (run.link.kind == Link::Kind::emulator)
        read_before_from_device_file(run.device_path, run.slot, pending);
    pending.image.assign(image.begin(), image.end());
    pending.verify = run.verify;
    return pending;
}

std::optional<base::Ending> take_backup(Run& run) {
    if (run.backup_path.empty() || !run.record) return std::nullopt;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> image;
    std::string memory_map;
    set_signal_line(run, "nothing was written to the touchpad, nor to " + run.backup_path);
    base::Ending outcome;
    {
        ScreenProgress progress(*run.frames);
        outcome =
            device::read_slot_over_line(*run.frames, run.slot, image, memory_map, progress, true);
    }
    // The download's rows come where the read's progress stood.
    if (platform::console().is_open()) {
        platform::console().place(1, base::ADDRESS_ROW);
        platform::console().write(std::string(base::SCREEN_COLUMNS, ' '));
    }
    PendingRecord& pending = *run.record;
    if (outcome.status == base::STATUS_SLOT_EMPTY) {
        pending.record.before = {SlotContent::empty, {}};
        tool_message("slot " + std::to_string(run.slot) + " is empty; " + run.backup_path +
                     " was not written");
        return std::nullopt;
    }
    if (outcome.status != base::STATUS_SUCCESS) {
        outcome.reason += outcome.reason.empty() ? "" : "; ";
        outcome.reason += "nothing was written";
        return outcome;
    }
    std::string error;
    if (!platform::write_file_atomically(run.backup_path, image, error)) {
        device::leave_loading_mode(*run.frames);
        return base::Ending{base::STATUS_IMPROPER_COMMAND,
                            "cannot write the backup to " + run.backup_path + ": " + error +
                                "; nothing was written to the touchpad",
                            {}};
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tool_message(backup_words(image.size(), run.slot, run.backup_path, seconds));
    pending.record.before = {SlotContent::image, image_hash(image)};
    pending.before = std::move(image);
    refresh_signal_line(run);
    return std::nullopt;
}

void record_backup(Run& run, std::span<const std::uint8_t> image, bool empty) {
    PendingRecord pending = prepare_record(run, "backup", {}, image);
    pending.record.source = run.image_path;
    pending.record.after = empty ? SlotContent{SlotContent::empty, {}}
                                 : SlotContent{SlotContent::image, pending.record.image};
    pending.settled = true;
    run.record = std::move(pending);
}

namespace {

enum class SlotNow : std::uint8_t { as_before, part, new_verified, new_unverified };

// What the slot holds after a run that sent to it: nothing of the image
// before its write began (or where the device file was not saved), perhaps
// part of it where its write frame was cut short or the verify found a
// difference, and else the new image.
SlotNow slot_now(const PendingRecord& pending, const base::Ending& ending, bool kept) {
    using Phase = PendingRecord::Phase;
    if (!kept || pending.phase == Phase::untouched) return SlotNow::as_before;
    if (pending.phase == Phase::writing || ending.status == base::STATUS_VERIFY_FAILED)
        return SlotNow::part;
    return ending.status == base::STATUS_SUCCESS && pending.verify ? SlotNow::new_verified
                                                                   : SlotNow::new_unverified;
}

} // namespace

std::optional<std::string> closing_line(const Run& run, const base::Ending& ending, bool kept,
                                        bool said_by_status) {
    if (!run.record || run.record->settled) return std::nullopt;
    SlotNow now = slot_now(*run.record, ending, kept);
    // DOWNLOAD SUCCESSFUL, INCOMPATIBLE VERSION and INSUFFICIENT MEMORY say
    // it themselves, and a normal run's screen stays as it always was.
    if (said_by_status && now == SlotNow::new_unverified && ending.status == base::STATUS_SUCCESS)
        return std::nullopt;
    if (said_by_status && now == SlotNow::as_before &&
        (ending.status == base::STATUS_INCOMPATIBLE_VERSION ||
         ending.status == base::STATUS_INSUFFICIENT_MEMORY))
        return std::nullopt;
    std::string slot = "slot " + std::to_string(run.slot);
    switch (now) {
    case SlotNow::as_before:
        return "nothing was written";
    case SlotNow::part:
        return slot + " may hold part of the new stencil: download it again";
    case SlotNow::new_verified:
        return slot + " holds the new stencil (verified)";
    case SlotNow::new_unverified:
        break;
    }
    return slot + " holds the new stencil, not verified";
}

void set_signal_line(Run& run, const std::string& words) {
    // The handler never reads a text while it is being replaced.
    platform::set_fatal_message(nullptr);
    run.signal_line = "tkldr: " + words + "\n";
    platform::set_fatal_message(run.signal_line.c_str());
}

void refresh_signal_line(Run& run) {
    if (!run.record) return;
    std::string slot = "slot " + std::to_string(run.slot);
    switch (run.record->phase) {
    case PendingRecord::Phase::untouched:
        set_signal_line(run, "nothing was written");
        return;
    case PendingRecord::Phase::writing:
        // The emulated touchpad's memory is saved only once the write is whole.
        set_signal_line(run, run.link.kind == Link::Kind::emulator
                                 ? "nothing was written"
                                 : slot + " may hold part of the new stencil: download it again");
        return;
    case PendingRecord::Phase::written:
        set_signal_line(run, slot + " holds the new stencil, not verified");
        return;
    }
}

namespace {

// The status a record keeps until its run's end replaces it: as a shell
// reports a program that a signal ended, the signal not known.
constexpr std::uint8_t STATUS_UNFINISHED = 128;

std::string write_record(const PendingRecord& pending, const Record& record) {
    std::vector<const std::vector<std::uint8_t>*> images;
    if (!pending.image.empty()) images.push_back(&pending.image);
    if (pending.before) images.push_back(&*pending.before);
    return append_record(pending.folder, record, images,
                         pending.provisional ? &*pending.provisional : nullptr);
}

} // namespace

void record_progress(Run& run) {
    if (!run.record || run.record->folder.empty() || run.record->settled) return;
    PendingRecord& pending = *run.record;
    Record record = pending.record;
    record.status = STATUS_UNFINISHED;
    switch (pending.phase) {
    case PendingRecord::Phase::untouched:
        return;
    case PendingRecord::Phase::writing:
        // The emulated touchpad's memory is saved only once the write is whole.
        if (run.link.kind == Link::Kind::emulator) return;
        record.after = {};
        break;
    case PendingRecord::Phase::written:
        record.after = {SlotContent::image, record.image};
        break;
    }
    // Said at the run's end if the final record fails too; once is enough.
    if (write_record(pending, record).empty()) pending.provisional = record;
}

void finish_record(const Run& run, const base::Ending& ending, bool kept) {
    if (!run.record || run.record->folder.empty()) return;
    PendingRecord pending = *run.record;
    Record& record = pending.record;
    record.status = ending.status;
    if (!pending.settled) {
        SlotNow now = slot_now(pending, ending, kept);
        record.after = now == SlotNow::as_before ? record.before
                       : now == SlotNow::part    ? SlotContent{}
                                                 : SlotContent{SlotContent::image, record.image};
        record.verified = now == SlotNow::new_verified;
    }
    if (std::string error = write_record(pending, record); !error.empty())
        // The record written as the slot began to change stands, as that
        // of a run that did not finish.
        warning_message((pending.provisional ? "the run's record is not made final: the history "
                                               "keeps it as that of an unfinished run: "
                                             : "the run is not recorded: ") +
                        error);
}

std::string backup_words(std::size_t bytes, std::uint8_t slot, const std::string& file,
                         double seconds) {
    return std::to_string(bytes) + " bytes of slot " + std::to_string(slot) + " read into " + file +
           " in " + minutes_and_seconds(seconds);
}

base::Ending run_history(Run&) {
    std::string warning;
    std::vector<Record> records = load_history(history_folder(), warning);
    // What can be read is listed all the same.
    std::fputs(history_listing(records).c_str(), stdout);
    if (!warning.empty()) return {base::STATUS_IMPROPER_COMMAND, warning, {}};
    return {};
}

base::Ending run_undo(Run& run) {
    std::string folder = history_folder();
    std::string warning;
    std::vector<Record> records = load_history(folder, warning);
    if (!warning.empty())
        return {base::STATUS_IMPROPER_COMMAND, warning + "; nothing was sent", {}};
    std::string device = device_of(run);
    std::string slot = "slot " + std::to_string(run.slot) + " of " + where(run);
    const Record* last = last_download(records, run.link.text, device, run.slot);
    if (last == nullptr)
        return {base::STATUS_IMPROPER_COMMAND,
                "the history holds no download into " + slot + "; nothing was sent",
                {}};
    const std::string when = "before its last download (" + last->time + ")";
    if (last->before.kind == SlotContent::empty)
        return {base::STATUS_IMPROPER_COMMAND,
                slot + " was empty " + when + "; there is nothing to put back; nothing was sent",
                {}};
    if (last->before.kind == SlotContent::unknown)
        return {base::STATUS_IMPROPER_COMMAND,
                "the history does not know what " + slot + " held " + when + "; nothing was sent",
                {}};
    std::string why;
    std::optional<std::vector<std::uint8_t>> image = stored_image(folder, last->before.hash, &why);
    if (!image)
        return {base::STATUS_IMPROPER_COMMAND,
                "the image that " + slot + " held " + when + " " + why + "; nothing was sent",
                {}};
    // The image's own source, where a record of it says.
    std::string source;
    for (const Record& record : records)
        if (record.image == last->before.hash && !record.source.empty()) source = record.source;
    return download_stored_image(run, *image, "undo", source);
}

} // namespace control
