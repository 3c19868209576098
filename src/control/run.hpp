// A run as the command line settles it: one value that the driver owns and
// hands to the mode that runs it.
#pragma once

#include "../base/ending.hpp"
#include "../device/link.hpp"
#include "../platform/keyboard_line/line_emulator.hpp"
#include "../platform/keymap.hpp"
#include "history.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace control {

struct Mode;

// The keyboard line, parsed once: "evdev=/dev/input/event3" is evdev with
// the detail "/dev/input/event3"; "evdev" alone has none.
struct Link {
    enum class Kind : std::uint8_t { emulator, evdev, serio };
    Kind kind = Kind::emulator;
    std::optional<std::string> detail;
    std::string text = "emulator";   // as given, for messages
    platform::EmulatorFaults faults; // the emulator's, from its detail
};

// A record of the history as the run fills it, with the images it names.
struct PendingRecord {
    std::string folder; // the store
    Record record;
    std::vector<std::uint8_t> image;                 // sent, or read by a backup
    std::optional<std::vector<std::uint8_t>> before; // the slot's image before, where read
    bool settled = false; // `after` is known already (a backup); else end_run sets it
    // How far the image's write got: not begun, begun, or its write frame
    // sent whole.
    enum class Phase : std::uint8_t { untouched, writing, written };
    Phase phase = Phase::untouched;
    bool verify = false; // the download reads its slot back
    // The record as written once the slot began to change, so that a run
    // ended by a signal still leaves what the slot holds; the end replaces it.
    std::optional<Record> provisional;
};

enum class ReportFormat : std::uint8_t { text, json, sarif };

struct Run {
    const Mode* mode = nullptr;

    // Sources. Stencils as file names (NAME.tpd), in the order given.
    std::vector<std::string> stencils;
    std::string from_image;
    std::string from_device;
    bool from_touchpad = false;
    std::uint8_t slot = 1;             // the download's, or the slot read from
    std::optional<std::string> port;   // --restore-keyboard
    std::vector<std::string> warnings; // about the command line, for standard error

    // Outputs.
    std::string image_path;
    std::string trace_path;
    bool list = false;
    bool decompile = false;
    bool preview = false;
    bool draw = false;
    std::vector<unsigned> keys; // --preview's KEY..., --press's KEY
    unsigned columns = 0;       // --draw's keys in a row; 0 for the drawing's own ten

    // The touchpad at the far end.
    Link link;
    std::string device_path; // --device: the emulated touchpad's memory, read and written
    std::size_t device_size = 32768;
    bool device_size_given = false; // then an existing device file must be of that size

    std::string backup_path; // --backup: the slot read into it before the download
    // The keyboard layout that text is typed on: --layout as given, and the
    // keymap of the layout in force, compiled once (load_layout).
    std::optional<std::string> layout;
    std::unique_ptr<platform::Keymap> keymap;
    // Without one, the US layout's keymap for the text that a preview or a
    // drawing shows, compiled while the stencil is read (run_inspection).
    std::shared_ptr<const platform::KeymapAhead> shown_keymap;

    bool verify = false;
    bool strict = false;
    bool fix = false;      // --check --fix: the certain fixes applied in place
    bool in_place = false; // --fmt -i: the stencils rewritten
    ReportFormat format = ReportFormat::text;

    // The line and its trace, once a mode has opened them; end_run gives
    // them back.
    std::unique_ptr<device::FrameLink> frames;

    // What end_run adds to the history, once the run has reached the slot.
    std::optional<PendingRecord> record;

    // What a signal that ends the run says on standard error: what the
    // touchpad holds at that moment (see set_fatal_message).
    std::string signal_line;
};

} // namespace control
