// The runs over the line in the history: what a download, restore, undo or
// backup adds to it, --backup's read before a download, and the two modes
// that read the history (--history, --undo).
#pragma once

#include "run.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace control {

// The record of a run that is to send `image`: what the history knows the
// slot holds before it. Where the store cannot take the record, a warning,
// said now so that it stands below the request for Shift + Load.
PendingRecord prepare_record(const Run& run, const char* kind, std::string source,
                             std::span<const std::uint8_t> image);

// --backup, after the operator's Shift + Load: the slot read into the
// backup file; the record then knows what the slot held. The ending when
// the read or the file failed, before anything was sent.
std::optional<base::Ending> take_backup(Run& run);

// A backup of the slot read by --from-touchpad: `image`, or an empty slot.
void record_backup(Run& run, std::span<const std::uint8_t> image, bool empty);

// The line that closes a run which sent to the slot, saying what the slot
// now holds ("slot 2 holds the new stencil (verified)"); none for a run
// that never reached the slot, or whose status text says so itself.
// `said_by_status`: the status text says it, which a signal's message
// does not.
std::optional<std::string> closing_line(const Run& run, const base::Ending& ending, bool kept,
                                        bool said_by_status = true);

// What a signal that ends the run now says: `words`, or what the slot
// holds as far as the download got.
void set_signal_line(Run& run, const std::string& words);
void refresh_signal_line(Run& run);

// Writes the record as the slot stands now that its write has begun or is
// whole, for a run that a signal may end before finish_record.
void record_progress(Run& run);

// end_run: the record settled by the run's ending and written to the store.
// `kept` is false where the device file was not saved.
void finish_record(const Run& run, const base::Ending& ending, bool kept);

// "515 bytes of slot 1 read into old.bin in 0:03".
std::string backup_words(std::size_t bytes, std::uint8_t slot, const std::string& file,
                         double seconds);

} // namespace control
