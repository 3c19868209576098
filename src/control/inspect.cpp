#include "inspect.hpp"

#include "../base/numbers.hpp"
#include "../base/status.hpp"
#include "../device/config_block.hpp"
#include "../device/extract.hpp"
#include "../device/link.hpp"
#include "../device/readback.hpp"
#include "../platform/files.hpp"
#include "../stencil/decompile.hpp"
#include "../stencil/image.hpp"
#include "../stencil/image_elements.hpp"
#include "../stencil/listing.hpp"
#include "line_run.hpp"
#include "messages.hpp"
#include "modes.hpp"
#include "options.hpp"
#include "press.hpp"
#include "preview_mode.hpp"
#include "read_progress.hpp"
#include "recording.hpp"
#include "translation_call.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace control {

namespace {

// A large touchpad's stencil memory with the other slot empty: where the
// image would go when nothing else is known.
stencil::MemoryBar default_bar() {
    stencil::MemoryBar bar;
    bar.memory = device::MEMORY_START_FIELD - device::LARGE_MEMORY_START;
    return bar;
}

// The memory bar of `slot` in a device memory: the slots' shared room as
// the configuration block sets it, and the other slot's size.
stencil::MemoryBar bar_of(std::span<const std::uint8_t> memory, std::uint8_t slot,
                          const std::string& where) {
    stencil::MemoryBar bar = default_bar();
    bar.where = where;
    device::ConfigFields fields = device::config_fields(memory);
    if (fields.memory_top >= fields.memory_start)
        bar.memory = static_cast<std::uint32_t>(fields.memory_top - fields.memory_start + 1);
    device::SlotRange other;
    std::string reason;
    bar.other_slot =
        device::find_slot(fields, memory.size(), slot == 1 ? 2 : 1, other, reason) ? other.size : 0;
    return bar;
}

// What an inspection has to work on, or why it has nothing.
struct Source {
    std::optional<base::Ending> refusal;
    std::vector<std::uint8_t> bytes;
    std::string name;       // for messages: the file, or the slot and where it is
    std::string memory_map; // the touchpad's memory, for the head of a listing
    stencil::MemoryBar bar = default_bar();
    // The translation of a stencil source, and the same with its elements'
    // places where they are needed.
    const stencil::Result* translation = nullptr;
    std::function<std::optional<stencil::Result>()> recorded;
    double read_seconds = -1;        // a slot read over the line: how long it took
    std::optional<std::size_t> room; // a slot's: the room between the touchpad's slots
};

Source refused(std::uint8_t status, std::string reason) {
    Source source;
    source.refusal = base::Ending{status, std::move(reason), {}};
    return source;
}

Source image_file(const std::string& path) {
    platform::FileRead read = platform::read_bounded_file(path, stencil::IMAGE_CAPACITY, true);
    if (read.status == platform::FileRead::ok) {
        Source source;
        source.bytes = read.bytes;
        source.name = path;
        return source;
    }
    if (read.status == platform::FileRead::too_large)
        return refused(base::STATUS_NOT_AN_IMAGE,
                       path + ": " + read.error + "; " + stencil::image_size_words());
    return refused(base::STATUS_IMPROPER_COMMAND, "cannot open " + path + ": " + read.error);
}

Source device_slot(const std::string& path, std::uint8_t slot) {
    platform::FileRead read = platform::read_bounded_file(path, device::LARGE_MEMORY_SIZE, true);
    if (read.status == platform::FileRead::missing || read.status == platform::FileRead::failed)
        return refused(base::STATUS_LINE_UNAVAILABLE,
                       "cannot open device file " + path + ": " + read.error);
    const std::vector<std::uint8_t>& memory = read.bytes;
    if (read.status == platform::FileRead::too_large ||
        (memory.size() != device::SMALL_MEMORY_SIZE &&
         memory.size() != device::LARGE_MEMORY_SIZE)) {
        std::string size = read.status == platform::FileRead::ok
                               ? "holds " + base::byte_count(memory.size())
                               : read.error;
        return refused(base::STATUS_LINE_UNAVAILABLE,
                       "device file " + path + " " + size + "; a device file holds 8192 or 32768");
    }
    std::string error;
    Source source;
    if (!device::extract_slot(memory, slot, source.bytes, error))
        return refused(base::STATUS_SLOT_EMPTY, "device file " + path + ": " + error);
    source.name = "slot " + std::to_string(slot) + " of " + path;
    source.memory_map = device::memory_map_text(memory);
    source.room = device::room_between_slots(device::config_fields(memory), memory.size());
    source.bar = bar_of(memory, slot, source.name);
    return source;
}

// The slot read over the line, after the operator's Shift + Load. The
// listing or stencil goes to standard output, so the request and the
// progress go to standard error and no screen is drawn.
Source touchpad_slot(Run& run) {
    if (std::optional<base::Ending> refusal = open_line_run(run)) {
        Source source;
        source.refusal = std::move(refusal);
        return source;
    }
    if (std::optional<base::Ending> ended = wait_for_operator(run)) {
        Source source;
        source.refusal = std::move(ended);
        return source;
    }
    Source source;
    ScreenProgress progress(*run.frames);
    set_signal_line(run,
                    "the read of slot " + std::to_string(run.slot) + " was cut short" +
                        (run.image_path.empty() ? "" : "; " + run.image_path + " was not written"));
    auto start = std::chrono::steady_clock::now();
    std::size_t room = 0;
    base::Ending ending = read_slot_over_line(*run.frames, run.slot, source.bytes,
                                              source.memory_map, progress, false, &room);
    source.room = room;
    source.read_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ending.status == base::STATUS_SUCCESS || ending.status == base::STATUS_SLOT_EMPTY)
        record_backup(run, source.bytes, ending.status == base::STATUS_SLOT_EMPTY);
    if (ending.status != base::STATUS_SUCCESS) {
        source.refusal = std::move(ending);
        return source;
    }
    source.name = "slot " + std::to_string(run.slot) + " of the touchpad";
    source.bar.where = source.name;
    return source;
}

// What the run asks to be made of the source's image.
base::Ending make_outputs(const Run& run, const Source& source) {
    if (source.refusal) return *source.refusal;
    // A backup alone (--image) needs the image's form, not what its keys
    // type: a key that only a layout's text gives is a key all the same.
    const bool form_only = !run.list && !run.decompile && !run.preview && !run.draw;
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    if (!stencil::read_image_elements(source.bytes, contents, refusal, run_layout(run), form_only))
        return {base::STATUS_NOT_AN_IMAGE, not_an_image(source.name, source.bytes, refusal), {}};
    if (!run.image_path.empty()) {
        std::string error;
        if (!platform::write_file_atomically(run.image_path, source.bytes, error))
            return {base::STATUS_IMPROPER_COMMAND,
                    "cannot write the image to " + run.image_path + ": " + error,
                    {}};
        if (source.read_seconds >= 0)
            tool_message(
                backup_words(source.bytes.size(), run.slot, run.image_path, source.read_seconds));
    }
    if (run.list) {
        base::Ending written = write_standard_output(
            source.memory_map + image_listing(source.bytes, contents, source.room));
        if (written.status != base::STATUS_SUCCESS) return written;
    }
    if (run.decompile)
        return write_standard_output(stencil::decompiled_stencil(source.bytes, contents));
    if (run.preview)
        return write_preview(run, source.bytes, contents, source.name, source.translation,
                             source.recorded);
    if (run.draw) {
        stencil::MemoryBar bar = source.bar;
        if (bar.where.empty()) bar.where = source.name;
        bar.used = static_cast<std::uint32_t>(source.bytes.size());
        return write_drawing(run, source.bytes, contents, bar);
    }
    return {};
}

// The stencil `name` translated as a check translates it into `result`, its
// findings on standard error, and its image as a source; the ending of a
// stencil that cannot be read or has a fault.
// "-" is standard input, opened as a check opens it. It cannot be read a
// second time, so its translation keeps its elements at once.
std::optional<base::Ending> translated_source(const std::string& operand, stencil::Options options,
                                              stencil::Result& result, Source& source) {
    const bool from_input = operand == "-";
    const std::string name = from_input ? STANDARD_INPUT_NAME : operand;
    std::unique_ptr<platform::StencilFile> file;
    if (std::optional<base::Ending> refusal =
            open_stencil(from_input ? "/dev/stdin" : name, file)) {
        if (from_input)
            refusal->reason = "cannot read standard input: " +
                              refusal->reason.substr(refusal->reason.find(": ") + 2);
        return *refusal;
    }
    if (from_input) options.record_elements = true;
    result = stencil::translate(*file, nullptr, options);
    if (std::optional<base::Ending> refusal = read_failure(name, *file)) return *refusal;
    say_findings(name, result);
    if (result.status != base::STATUS_SUCCESS) return error_ending(name, result);
    source.bytes = result.image;
    source.name = name;
    source.translation = &result;
    return std::nullopt;
}

base::Ending inspect_stencil(const Run& run, const std::string& name) {
    stencil::Options options;
    options.layout = run_layout(run);
    stencil::Result result;
    Source source;
    if (std::optional<base::Ending> ending = translated_source(name, options, result, source))
        return *ending;
    // The preview's warnings point into the stencil through its elements;
    // recording them costs more than the rest of the translation, and few
    // stencils have a warning, so the stencil is read again for them.
    source.recorded = [&name, &result, options]() mutable -> std::optional<stencil::Result> {
        if (name == "-") return result;
        options.record_elements = true;
        std::unique_ptr<platform::StencilFile> again;
        if (open_stencil(name, again)) return std::nullopt;
        stencil::Result recorded = stencil::translate(*again, nullptr, options);
        if (!again->read_error().empty()) return std::nullopt;
        return recorded;
    };
    return make_outputs(run, source);
}

// --press: the key of the stencil's image, or of the device file's slot.
base::Ending press_from(const Run& run, const Source& source) {
    if (source.refusal) return *source.refusal;
    // The key is played from its bytes: a key that only a layout's text
    // gives plays as any other.
    stencil::ImageElements contents;
    stencil::ImageRefusal refusal;
    if (!stencil::read_image_elements(source.bytes, contents, refusal, nullptr, true))
        return {base::STATUS_NOT_AN_IMAGE, not_an_image(source.name, source.bytes, refusal), {}};
    return press_key(run, source.bytes, contents, source.name, source.translation);
}

// Messages of a stencil that are not the run's last go out at once.
void say(const base::Ending& ending) {
    if (!ending.reason.empty()) tool_message(ending.reason);
    if (!ending.hint.empty()) diagnostic_message(ending.hint);
}

} // namespace

base::Ending run_press(Run& run) {
    if (std::optional<base::Ending> refusal = load_layout(run)) return *refusal;
    if (!run.device_path.empty()) return press_from(run, device_slot(run.device_path, run.slot));
    if (run.stencils.empty())
        return {base::STATUS_IMPROPER_COMMAND, "--press needs a stencil or --device FILE",
                HELP_HINT};
    stencil::Options options;
    options.record_elements = true;
    options.layout = run_layout(run);
    stencil::Result result;
    Source source;
    if (std::optional<base::Ending> ending =
            translated_source(run.stencils.front(), options, result, source))
        return *ending;
    return press_from(run, source);
}

namespace {

// Whether reading and playing the source take longer than a thread takes
// to start and warm to its work (about a millisecond): the touchpad's
// slot, or a file of 16 KiB or more. For a smaller one, the keymap is
// compiled when it is first wanted.
bool compile_while_reading(const Run& run) {
    if (run.from_touchpad) return true;
    const std::string& path = !run.from_device.empty()  ? run.from_device
                              : !run.from_image.empty() ? run.from_image
                                                        : run.stencils.front();
    struct stat status;
    return path != "-" && ::stat(path.c_str(), &status) == 0 && status.st_size >= 16 * 1024;
}

} // namespace

base::Ending run_inspection(Run& run) {
    if (std::optional<base::Ending> refusal = load_layout(run)) return *refusal;
    // The text that the keys type wants the US keymap only once the source
    // is read and its keys played: for a large source it compiles meanwhile.
    if ((run.preview || run.draw) && !run.keymap && compile_while_reading(run))
        run.shown_keymap = std::make_shared<const platform::KeymapAhead>("us");
    if (!run.from_device.empty()) return make_outputs(run, device_slot(run.from_device, run.slot));
    if (!run.from_image.empty()) return make_outputs(run, image_file(run.from_image));
    if (run.from_touchpad) return make_outputs(run, touchpad_slot(run));
    if (run.stencils.size() == 1) return inspect_stencil(run, run.stencils.front());
    // Several: each under a line that names it, with an empty line between
    // two, as ls names its folders; the worst status counts.
    std::uint8_t worst = base::STATUS_SUCCESS;
    for (const std::string& name : run.stencils) {
        // Once standard output fails, the rest has nowhere to go: said once.
        base::Ending header =
            write_standard_output((&name == &run.stencils.front() ? "" : "\n") +
                                  (name == "-" ? STANDARD_INPUT_NAME : name) + ":\n");
        if (header.status != base::STATUS_SUCCESS) return header;
        base::Ending ending = inspect_stencil(run, name);
        say(ending);
        worst = std::max(worst, ending.status);
    }
    return {worst, {}, {}};
}

} // namespace control
