#include "line_run.hpp"

#include "../base/letter_case.hpp"
#include "../base/numbers.hpp"
#include "../base/screen_layout.hpp"
#include "../base/status.hpp"
#include "../base/utf8.hpp"
#include "../device/config_block.hpp"
#include "../device/link.hpp"
#include "../platform/console.hpp"
#include "../platform/keyboard_line/line_emulator.hpp"
#include "../platform/keyboard_line/line_evdev.hpp"
#include "../platform/keyboard_line/line_serio.hpp"
#include "../platform/keystrokes.hpp"
#include "../platform/signals.hpp"
#include "../platform/trace.hpp"
#include "messages.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace control {

namespace {

bool emulated(const Run& run) {
    return run.link.kind == Link::Kind::emulator;
}

// The link's description fitted to `room`: a long device path loses its
// beginning, so that the end, which tells one device from the next, stays.
// A cut never splits a character of a UTF-8 path.
std::string fit_link(const std::string& link, std::size_t room) {
    if (link.size() <= room) return link;
    constexpr std::string_view CUT = "...";
    std::size_t space = link.rfind(' ');
    std::size_t keep = space == std::string::npos ? 0 : space + 1;
    if (keep + CUT.size() >= room) return link.substr(0, base::utf8_cut_before(link, room));
    std::size_t tail = room - keep - CUT.size();
    return link.substr(0, keep) + std::string(CUT) +
           link.substr(base::utf8_cut_after(link, link.size() - tail));
}

// "LINK: EMULATED 32K, SLOT 1, Y=LOAD": which line, which slot, and on the
// emulator the key that stands for Shift + Load. It takes the screen's
// width, and is padded to the banner's above it.
std::string notice_line(const Run& run) {
    std::string tail = ", SLOT " + std::to_string(run.slot);
    if (emulated(run)) tail += ", Y=LOAD";
    std::size_t room = base::SCREEN_COLUMNS - std::strlen(base::NOTICE_PREFIX) - tail.size();
    std::string notice = base::NOTICE_PREFIX + fit_link(run.frames->line->describe(), room) + tail;
    if (notice.size() < base::BANNER_WIDTH) notice.resize(base::BANNER_WIDTH, ' ');
    return notice;
}

// The screen may not be shown while the operator sits at the terminal:
// standard output is a file (tkldr keypad 1 > log), or a terminal that
// cannot show the live screen. The request must reach him all the same.
void repeat_request_on_terminal(const Run& run) {
    if (platform::console().is_live() || ::isatty(STDERR_FILENO) != 1) return;
    if (emulated(run) && ::isatty(STDIN_FILENO) != 1) return;
    tool_message(emulated(run) ? "press y (Shift + Load on the emulated touchpad) to continue"
                               : "press Shift + Load on the touchpad to continue");
}

// The rows below the request, empty while the operator is asked: the
// warnings held for the end of the run show there too, so that he sees
// them before he commits. The download's rows come only after his Y, and
// the rows are blanked before they do.
constexpr int ASIDE_ROW = base::ADDRESS_ROW;

std::vector<std::string> aside_lines() {
    std::vector<std::string> lines;
    std::string held = held_messages();
    std::size_t start = 0;
    while (start < held.size()) {
        std::size_t end = held.find('\n', start);
        if (end == std::string::npos) end = held.size();
        lines.push_back(held.substr(start, end - start));
        start = end + 1;
    }
    constexpr std::size_t ROOM = base::SCREEN_ROWS - ASIDE_ROW + 1;
    if (lines.size() > ROOM) {
        std::size_t rest = lines.size() - (ROOM - 1);
        lines.resize(ROOM - 1);
        lines.push_back("tkldr: " + std::to_string(rest) +
                        " more lines of warnings stand below the screen when the run ends");
    }
    for (std::string& text : lines)
        if (text.size() > static_cast<std::size_t>(base::SCREEN_COLUMNS))
            text.resize(base::utf8_cut_before(text, base::SCREEN_COLUMNS));
    return lines;
}

} // namespace

std::optional<base::Ending> open_line_run(Run& run) {
    // Handlers first: a signal from here on finds the trace whole and ends
    // it, and a backend may take the keyboard port as it opens.
    platform::install_signal_handlers();
    // Whatever may wait on a slow line shows the operator the screen first.
    run.frames = std::make_unique<device::FrameLink>([] { platform::console().flush(); });
    device::FrameLink& frames = *run.frames;
    if (!run.trace_path.empty()) {
        std::string error;
        if (!frames.trace.open(run.trace_path, error))
            return base::Ending{base::STATUS_IMPROPER_COMMAND,
                                "cannot write the trace to " + run.trace_path + ": " + error,
                                {}};
    }
    std::string error;
    std::unique_ptr<platform::KeyboardLine>& line = frames.line;
    switch (run.link.kind) {
    case Link::Kind::emulator:
        // The faults as the command line read them.
        line = platform::EmulatorLine::open(run.device_path, run.device_size, error,
                                            run.link.faults, &frames.trace);
        break;
    case Link::Kind::evdev:
        line = platform::EvdevLine::open(run.link.detail, error);
        break;
    case Link::Kind::serio:
        line = platform::SerioLine::open(run.link.detail, error);
        break;
    }
    if (!line) return base::Ending{base::STATUS_LINE_UNAVAILABLE, error, {}};
    // The size names a new touchpad's memory; an existing device file is the
    // touchpad it is, and one of another size is no touchpad the operator meant.
    if (auto* emulator = dynamic_cast<platform::EmulatorLine*>(line.get());
        emulator && run.device_size_given && emulator->device().ram().size() != run.device_size) {
        const std::size_t size = emulator->device().ram().size();
        return base::Ending{base::STATUS_LINE_UNAVAILABLE,
                            "device file " + run.device_path + " holds " + std::to_string(size) +
                                " bytes (" + (size == 8192 ? "an 8K" : "a 32K") +
                                " touchpad), not the " + std::to_string(run.device_size) +
                                " that --device-size asks for; nothing was sent",
                            {}};
    }
    platform::keystrokes_open();
    return std::nullopt;
}

void write_banner(const Run& run) {
    using namespace platform;
    console().new_line();
    console().write(base::BANNER_LINE_1);
    console().new_line();
    console().write(base::BANNER_LINE_2);
    console().new_line();
    console().write(notice_line(run));
    console().new_line();
    console().new_line();
}

std::optional<base::Ending> wait_for_operator(const Run& run) {
    device::FrameLink& frames = *run.frames;
    frames.attention_beep();
    platform::console().write(base::OPERATOR_REQUEST);
    repeat_request_on_terminal(run);
    std::vector<std::string> aside = aside_lines();
    if (!aside.empty()) platform::console().write_aside(ASIDE_ROW, aside);
    for (;;) {
        base::Ending ended;
        std::optional<std::uint8_t> key = frames.read_keystroke(ended);
        if (!key) return ended;
        // A grabbed keyboard never reaches the terminal, so its Ctrl-C comes
        // here as a keystroke and must still interrupt the run.
        if (*key == 0x03 && !emulated(run)) std::raise(SIGINT);
        if (base::upper_case(*key) == 'Y') break;
    }
    if (!aside.empty()) platform::console().clear_aside(ASIDE_ROW);
    return std::nullopt;
}

void announce_download_time(const Run& run, std::size_t image_bytes) {
    if (std::optional<platform::SettingPace> pace = run.frames->line->setting_pace())
        tool_message(device::download_estimate(image_bytes, *pace));
}

namespace {

struct Span {
    std::uint32_t first, last;
    bool holds(std::uint32_t address) const { return address >= first && address <= last; }
};

std::string span_words(const Span& span) {
    return base::hex(span.first, 4) + " to " + base::hex(span.last, 4);
}

// The two bytes of the configuration field at `address`.
Span field_span(std::uint16_t address) {
    return {address, address + 1u};
}

bool any_holds(const std::vector<Span>& spans, std::uint32_t address) {
    return std::any_of(spans.begin(), spans.end(),
                       [address](const Span& span) { return span.holds(address); });
}

// "7F63 to 7F64, 7F67 to 7F68 and 7F6B to 7F6C": in order, neighbours joined.
std::string spans_words(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.first < b.first; });
    std::vector<Span> joined;
    for (const Span& span : spans) {
        if (!joined.empty() && span.first <= joined.back().last + 1)
            joined.back().last = std::max(joined.back().last, span.last);
        else
            joined.push_back(span);
    }
    std::string words;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (i > 0) words += i + 1 == joined.size() ? " and " : ", ";
        words += span_words(joined[i]);
    }
    return words;
}

} // namespace

void warn_of_idle_faults(const Run& run, std::size_t image_size) {
    const touchpad::Faults& faults = run.link.faults;
    const auto* line =
        run.frames ? dynamic_cast<const platform::EmulatorLine*>(run.frames->line.get()) : nullptr;
    if (line == nullptr || image_size == 0) return;
    const touchpad::Touchpad& device = line->device();
    const auto field = [&device](std::uint16_t address) {
        return static_cast<std::uint16_t>(device.peek(address) << 8 | device.peek(address + 1));
    };
    // Where this download writes and reads, as the touchpad stands now.
    std::uint16_t memory_start = field(device::MEMORY_START_FIELD);
    bool settled =
        memory_start == device::SMALL_MEMORY_START || memory_start == device::LARGE_MEMORY_START;
    if (!settled)
        memory_start = device.ram().size() == device::SMALL_MEMORY_SIZE
                           ? device::SMALL_MEMORY_START
                           : device::LARGE_MEMORY_START;
    std::uint32_t load =
        run.slot == 2 ? field(device::MEMORY_TOP_FIELD) + 1u - image_size : memory_start;
    const Span slot{load, load + static_cast<std::uint32_t>(image_size) - 1};
    const Span block{device::MEMORY_START_FIELD, device::VERSION_FIELD + 1u};
    const Span low_probe{0x5FF1, 0x5FF5}, high_probe{0x7FF1, 0x7FF5};
    // The fields of the block that it writes (the slot's boundary, and the
    // memory start where it probes for it) and reads (the version, the
    // memory start, the other slot's boundary, for slot 2 the memory's top;
    // a verify reads back what was written).
    std::vector<Span> fields_written = {
        field_span(run.slot == 2 ? device::SLOT2_START_FIELD : device::SLOT1_END_FIELD)};
    if (!settled) fields_written.push_back(field_span(device::MEMORY_START_FIELD));
    std::vector<Span> fields_read = {field_span(device::VERSION_FIELD),
                                     field_span(device::MEMORY_START_FIELD)};
    if (run.slot == 2) {
        fields_read.push_back(field_span(device::MEMORY_TOP_FIELD));
        fields_read.push_back(field_span(device::SLOT1_END_FIELD));
    } else {
        fields_read.push_back(field_span(device::SLOT2_START_FIELD));
    }
    if (run.verify)
        fields_read.insert(fields_read.end(), fields_written.begin(), fields_written.end());
    const std::string slot_words =
        span_words(slot) + " (the image in slot " + std::to_string(run.slot) + ")";
    struct Fault {
        const char* kind;
        std::optional<std::uint16_t> address;
        bool reads; // strikes a read frame; corrupt strikes a write
    };
    for (const Fault& fault :
         {Fault{"corrupt", faults.corrupt, false}, Fault{"lose", faults.lose_letter, true},
          Fault{"mute", faults.mute, true}}) {
        if (!fault.address) continue;
        std::uint32_t at = *fault.address;
        std::string name = std::string(fault.kind) + "@" + base::hex(at, 4);
        if (at >= touchpad::RAM_END) {
            warning_message("the fault " + name + " cannot strike: " + base::hex(at, 4) +
                            " lies outside the touchpad's memory (0000 to 7FFF)");
            continue;
        }
        // A backup reads the slot as it was, wherever that lies.
        bool strikes = fault.reads
                           ? any_holds(fields_read, at) || (run.verify && slot.holds(at)) ||
                                 (!settled && (low_probe.holds(at) || high_probe.holds(at))) ||
                                 !run.backup_path.empty()
                           : any_holds(fields_written, at) || slot.holds(at);
        if (strikes) continue;
        if (block.holds(at)) {
            warning_message("the fault " + name + " cannot strike: of the configuration block (" +
                            span_words(block) + "), this download " +
                            (fault.reads ? "reads " + spans_words(fields_read)
                                         : "writes " + spans_words(fields_written)) +
                            ", not " + base::hex(at, 4));
            continue;
        }
        std::string reach =
            fault.reads ? "this download reads the configuration block (" + span_words(block) +
                              ")" + (settled ? "" : " and the memory probe") +
                              (run.verify ? " and " + slot_words : "")
                        : "this download writes " + slot_words + " and the configuration block (" +
                              span_words(block) + ")";
        warning_message("the fault " + name + " cannot strike: " + reach + ", not " +
                        base::hex(at, 4));
    }
}

} // namespace control
