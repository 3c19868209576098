// The record of what went into the touchpad's slots: every download,
// restore, undo and backup over the line, kept under
// $XDG_STATE_HOME/tkldr/ (by default ~/.local/state/tkldr/) so that a
// download can be taken back. A normal run never needs it: a store that
// cannot be read or written costs a warning and nothing else.
//
// The store is one file of records, "history", one JSON object a line,
// oldest first, and the images the records name, "images/SHA256", each
// written whole by replacement. The newest RECORD_LIMIT records are kept;
// an image no record names any more goes with the oldest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace control {

inline constexpr std::size_t RECORD_LIMIT = 100;

// What a slot holds, as far as the history knows: an image (by its hash),
// nothing (an empty slot), or unknown.
struct SlotContent {
    enum Kind : std::uint8_t { unknown, empty, image };
    Kind kind = unknown;
    std::string hash; // SHA-256 in hex, for an image
    bool operator==(const SlotContent&) const = default;
};

struct Record {
    std::string time;   // UTC, "2026-12-25T13:45:02Z"
    std::string kind;   // "download", "restore", "undo", "backup"
    std::string link;   // the --link as given: "emulator", "evdev=/dev/input/event3"
    std::string device; // the device file, absolute, when the link has one
    std::uint8_t slot = 1;
    std::string source; // the stencil or image file the image came from
    std::string image;  // SHA-256 of the image sent, or read by a backup
    std::size_t image_size = 0;
    bool verified = false;
    SlotContent before; // the slot before the run
    SlotContent after;  // the slot after it
    std::uint8_t status = 0;
    bool operator==(const Record&) const = default;
};

// SHA-256 of `bytes`, 64 lower-case hex digits.
std::string image_hash(std::span<const std::uint8_t> bytes);

// The records in `text`, oldest first; lines that are no record are passed
// over, their numbers (from 1) in `passed_over` where given. Blank lines
// are none.
std::vector<Record> parse_history(std::string_view text,
                                  std::vector<std::size_t>* passed_over = nullptr);
std::string format_history(std::span<const Record> records);

// The store's folder, from the environment; empty when neither
// XDG_STATE_HOME nor HOME names an absolute folder.
std::string history_folder();

// The store as it stands. A store that cannot be read gives no records and,
// where it exists but cannot be read, `warning`; one with lines that are no
// record gives the others, and `warning` names the lines: what a slot held
// may stand in one of them, so an undo or a new record waits until they are
// mended or removed.
std::vector<Record> load_history(const std::string& folder, std::string& warning);

// Where the store cannot take a record, why (for a warning before the
// operator commits); empty when it can.
std::string history_problem(const std::string& folder);

// Adds `record`, with the images it names among `images`, and drops what
// falls beyond RECORD_LIMIT. Empty, or why the record was not kept.
// With `replacing`, the newest record is dropped first when it is `replacing`:
// the same run's record, written before its end, now made final.
std::string append_record(const std::string& folder, const Record& record,
                          std::span<const std::vector<std::uint8_t>* const> images,
                          const Record* replacing = nullptr);

// An image of the store by its hash; empty when it is not there whole, and
// then in `why` what is wrong with it ("is no longer in the history").
std::optional<std::vector<std::uint8_t>>
stored_image(const std::string& folder, const std::string& hash, std::string* why = nullptr);

// What the latest record of this slot says the slot holds now.
SlotContent slot_content(std::span<const Record> records, const std::string& link,
                         const std::string& device, std::uint8_t slot);

// The latest run that wrote this slot (a download, restore or undo whose
// image the slot then held); nullptr when there is none.
const Record* last_download(std::span<const Record> records, const std::string& link,
                            const std::string& device, std::uint8_t slot);

// --history's listing, newest first, one line a record.
std::string history_listing(std::span<const Record> records);

} // namespace control
