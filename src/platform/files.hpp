// Whole files the tool reads and keeps. A regular file is replaced
// atomically, by rename from NAME.tkldr-tmp beside it, so that an interrupted
// or failed write leaves the old file as it was; a symlink is followed to the
// file it names, which is replaced in its own folder; a device or FIFO, or an
// open descriptor named through /proc (/dev/stdout), is written in place, as
// a stream.
//
// The temporary file's name is fixed, so that a leftover (after kill -9)
// names itself and the next run takes it over. It is locked (flock) while in
// use: a second run that wants the same file is refused, and the signal
// handlers remove the file before the program dies. The run renames and
// removes it only while its name still names the file the run holds: what
// another program put there is left alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace platform {

// What a temporary file is called beside its target.
inline constexpr const char* TEMPORARY_SUFFIX = ".tkldr-tmp";

// A file read whole, at most `limit` bytes. The open never blocks (a FIFO
// without a writer does not hang the run), and a regular file's size is
// checked before anything is read. Only a regular file is taken (a device
// file), unless `streams`: then a FIFO, a character device or a socket
// (/dev/stdin, a pipe, for an inspection) is read to its end as well, up to
// the limit.
struct FileRead {
    enum Status { ok, missing, too_large, failed };
    Status status = failed;
    std::vector<std::uint8_t> bytes; // the whole file, when ok
    std::uint64_t size = 0;          // the file's size, once known
    std::string error;               // why not, for the user, when not ok
};
FileRead read_bounded_file(const std::string& path, std::uint64_t limit, bool streams = false);

// The same for a file opened with open_regular_file (read from its start).
FileRead read_bounded_fd(int fd, std::uint64_t limit);

// Opens `path` for reading as read_bounded_file does; -1 with `missing` or
// `error` set when it cannot. `status` is the open file's.
int open_regular_file(const std::string& path, struct stat& status, bool& missing,
                      std::string& error);

// Where a save of `path` lands: `path` itself, or the file at the end of its
// chain of symlinks (which may not exist yet). Empty, with `error` set, for a
// chain that loops.
std::string resolve_target(const std::string& path, std::string& error);

// True when `target` (as resolve_target gives it) is written in place, as a
// stream, rather than replaced: a device, a FIFO, a socket, or an open
// descriptor named through /proc.
bool written_in_place(const std::string& target);

// True when both paths name one existing file (the same inode).
bool same_file(const std::string& a, const std::string& b);

// True when both paths end in one place: the same file (the same inode, a
// hard link or a symlink to it), or, for a file that does not exist yet,
// the same name once symlinks are followed and the path made absolute.
bool same_place(const std::string& a, const std::string& b);

// What tells a file from the one it was: where it is (device and inode)
// and what it holds as far as stat says (size and modification time).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {0, 0};
    static FileIdentity of(const struct stat& status);
    bool operator==(const FileIdentity& other) const;
};

// Why the file at `path` is no longer the one `identity` describes (moved,
// replaced, removed, written to, truncated), in words for the user; empty
// when it still is. For `was_new`, a file that did not exist: why one
// exists now.
std::string changed_since(const std::string& path, const FileIdentity& identity, bool was_new);

// A regular file replaced whole by rename. prepare() makes the temporary
// file at once and locks it; reserve() gives it the target's owner, group
// and mode and reserves room for the bytes, so that a long name, a full
// filesystem or a folder that cannot be written shows before the run depends
// on the save; commit() writes, syncs and renames. The temporary file goes
// away in every other case: abandon(), the destructor, or a signal that ends
// the program.
class Replacement {
public:
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();

    // `target` is where the file lands (see resolve_target). Refuses, with
    // `error` set, when another run holds the temporary file (`busy` set)
    // or when it cannot be made.
    bool prepare(const std::string& target, bool& busy, std::string& error);
    // `existing` is the target's status, or nullptr for a new file. commit()
    // refuses to replace a target that is no longer that file, unchanged:
    // another program's change is kept.
    bool reserve(const struct stat* existing, std::uint64_t size, std::string& error);
    // Refuses, too, when the temporary name no longer names the file this
    // run holds (another program removed or replaced it); that program's
    // file stays.
    bool commit(std::span<const std::uint8_t> bytes, std::string& error);
    // Removes the temporary file, where its name is still this run's file.
    void abandon();

    const std::string& temporary() const { return temporary_; }

private:
    void disown();
    std::string replaced_how() const;

    std::string target_;
    std::string temporary_;
    FileIdentity read_;   // the target as it was when reserved
    bool was_new_ = true; // the target did not exist then
    mode_t mode_ = 0;     // the mode the replacement takes
    int fd_ = -1;
    dev_t held_device_ = 0; // the temporary file this run made and holds
    ino_t held_inode_ = 0;
    bool owned_ = false; // the temporary file is this run's, locked, to remove
    int slot_ = -1;      // in the table the signal handlers clean up
};

// True when `path` is a regular file that another run holds locked (its
// device file, or a temporary file in use).
bool held_by_another_run(const std::string& path);

// An exclusive lock (flock) on an existing folder or file, held while the
// value lives: how runs take turns at a store of several files that each
// reads, changes and writes back.
class HeldLock {
public:
    HeldLock() = default;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock();

    // Waits for another run's hold to end, at most `patience_ms`; false,
    // with `error` set, where the lock cannot be had.
    bool take(const std::string& path, int patience_ms, std::string& error);

private:
    int fd_ = -1;
};

// Writes `bytes` to `path`: a regular (or new) file atomically as above, a
// device or FIFO in place. A file that another run holds is refused.
bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::string& error);

// Writes all of `size` bytes, going on after signals; 0, or the errno of
// the write that failed (EIO for one that took nothing). Async-signal-safe.
int write_whole(int fd, const void* data, std::size_t size) noexcept;

// Async-signal-safe: removes every temporary file still in use. Registered
// with on_emergency() by install_signal_handlers().
void files_emergency_cleanup() noexcept;

} // namespace platform
