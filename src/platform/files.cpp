#include "files.hpp"

#include "signals.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

// The temporary files in use, for files_emergency_cleanup: paths worked out
// beforehand, so that a signal handler only calls lstat and unlink, and the
// file each path named when it was made, so that a file another program put
// under that name since is left alone.
constexpr int CLEANUP_SLOTS = 4;
struct CleanupSlot {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
};
CleanupSlot cleanup[CLEANUP_SLOTS];
volatile sig_atomic_t cleanup_armed[CLEANUP_SLOTS];

int arm_cleanup(const std::string& path, const struct stat& held) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        if (cleanup_armed[i]) continue;
        std::memcpy(cleanup[i].path, path.c_str(), path.size() + 1);
        cleanup[i].device = held.st_dev;
        cleanup[i].inode = held.st_ino;
        cleanup_armed[i] = 1;
        return i;
    }
    return -1;
}

void disarm_cleanup(int slot) {
    if (slot >= 0) cleanup_armed[slot] = 0;
}

// True when `path` still names the file `device` and `inode` describe.
bool names(const char* path, dev_t device, ino_t inode) {
    struct stat named;
    return ::lstat(path, &named) == 0 && named.st_dev == device && named.st_ino == inode;
}

std::string errno_text(int code = errno) {
    return std::strerror(code);
}

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size, int& code) {
    code = write_whole(fd, data, size);
    return code == 0;
}

const char* kind_of(mode_t mode) {
    return S_ISDIR(mode) ? "is a directory" : "is not a regular file";
}

} // namespace

int open_regular_file(const std::string& path, struct stat& status, bool& missing,
                      std::string& error) {
    missing = false;
    // Looked at before it is opened: opening a device can have effects of its own.
    if (::stat(path.c_str(), &status) != 0) {
        missing = errno == ENOENT;
        error = errno_text();
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        error = kind_of(status.st_mode);
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = errno_text();
        return -1;
    }
    if (::fstat(fd, &status) != 0) {
        error = errno_text();
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        error = kind_of(status.st_mode);
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Reads at most one byte more than the limit, which tells a file that grew
// meanwhile, or a stream that gives too much. A file is read from its start
// whatever its descriptor's position.
void read_limited(int fd, std::uint64_t limit, bool from_start, FileRead& result) {
    result.bytes.resize(static_cast<std::size_t>(limit) + 1);
    std::size_t got = 0;
    while (got < result.bytes.size()) {
        std::uint8_t* at = result.bytes.data() + got;
        std::size_t room = result.bytes.size() - got;
        ssize_t n =
            from_start ? ::pread(fd, at, room, static_cast<off_t>(got)) : ::read(fd, at, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno_text();
            result.bytes.clear();
            return;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    result.size = got;
    if (got > limit) {
        result.status = FileRead::too_large;
        result.error = (from_start ? "holds more than " : "gives more than ") +
                       std::to_string(limit) + " bytes";
        result.bytes.clear();
        return;
    }
    result.bytes.resize(got);
    result.status = FileRead::ok;
}

} // namespace

FileRead read_bounded_fd(int fd, std::uint64_t limit) {
    FileRead result;
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        result.error = errno_text();
        return result;
    }
    result.size = static_cast<std::uint64_t>(status.st_size);
    if (result.size > limit) {
        result.status = FileRead::too_large;
        result.error = "holds " + std::to_string(result.size) + " bytes";
        return result;
    }
    read_limited(fd, limit, true, result);
    return result;
}

namespace {

FileRead read_stream(int fd, std::uint64_t limit) {
    FileRead result;
    // From here on reads may wait for the stream's writer, as any reader does.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    read_limited(fd, limit, false, result);
    return result;
}

FileRead read_file_or_stream(const std::string& path, std::uint64_t limit) {
    FileRead result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.status = errno == ENOENT ? FileRead::missing : FileRead::failed;
        result.error = errno_text();
        return result;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        result.error = errno_text();
    } else if (S_ISREG(status.st_mode)) {
        result = read_bounded_fd(fd, limit);
    } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode)) {
        result = read_stream(fd, limit);
    } else {
        result.error = S_ISDIR(status.st_mode) ? "is a directory" : "is not a file or a stream";
    }
    ::close(fd);
    return result;
}

} // namespace

FileRead read_bounded_file(const std::string& path, std::uint64_t limit, bool streams) {
    if (streams) return read_file_or_stream(path, limit);
    struct stat status;
    bool missing = false;
    std::string error;
    int fd = open_regular_file(path, status, missing, error);
    if (fd < 0) {
        FileRead result;
        result.status = missing ? FileRead::missing : FileRead::failed;
        result.error = error;
        return result;
    }
    FileRead result = read_bounded_fd(fd, limit);
    ::close(fd);
    return result;
}

std::string resolve_target(const std::string& path, std::string& error) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (::lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
        // An open descriptor's name (/dev/stdout, /proc/self/fd/1) stands
        // for that descriptor, not for a place in a folder.
        if (at.rfind("/proc/", 0) == 0) return at;
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0) {
            error = errno_text();
            return {};
        }
        link.resize(static_cast<std::size_t>(n));
        if (link.empty() || link[0] == '/' || at.find('/') == std::string::npos)
            at = link;
        else
            at = folder_of(at) + "/" + link;
    }
    error = errno_text(ELOOP);
    return {};
}

bool written_in_place(const std::string& target) {
    struct stat status;
    return ::stat(target.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
           (!S_ISREG(status.st_mode) || target.rfind("/proc/", 0) == 0);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool same_place(const std::string& a, const std::string& b) {
    if (same_file(a, b)) return true;
    std::string error;
    std::string first = resolve_target(a, error), second = resolve_target(b, error);
    if (first.empty() || second.empty()) return false;
    std::error_code code;
    std::filesystem::path x = std::filesystem::absolute(first, code).lexically_normal();
    std::filesystem::path y = std::filesystem::absolute(second, code).lexically_normal();
    return x == y;
}

FileIdentity FileIdentity::of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::string changed_since(const std::string& path, const FileIdentity& identity, bool was_new) {
    struct stat now;
    if (::stat(path.c_str(), &now) != 0) {
        if (errno != ENOENT) return "it cannot be looked at again: " + errno_text();
        return was_new ? std::string() : "another program removed it during the run";
    }
    if (was_new) return "another program made it during the run";
    FileIdentity current = FileIdentity::of(now);
    if (current == identity) return {};
    if (current.device != identity.device || current.inode != identity.inode)
        return "another program put another file in its place during the run";
    return "another program changed it during the run (" +
           (current.size != identity.size ? "its size went from " + std::to_string(identity.size) +
                                                " to " + std::to_string(current.size) + " bytes"
                                          : std::string("it was written to")) +
           ")";
}

Replacement::~Replacement() {
    abandon();
}

bool Replacement::prepare(const std::string& target, bool& busy, std::string& error) {
    busy = false;
    abandon();
    target_ = target;
    temporary_ = target + TEMPORARY_SUFFIX;
    const auto refuse = [&](std::string why) {
        error = std::move(why);
        abandon();
        return false;
    };
    // The file is the lock: a leftover no run holds is taken over. A run
    // that opened it just as another removed or renamed it finds another
    // file under the name, and tries again. A signal that ends the run
    // waits until the file is in the handlers' table.
    EndingSignalsHeld held_until_armed;
    struct stat held;
    for (int attempt = 0;; ++attempt) {
        constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        fd_ = ::open(temporary_.c_str(), flags | O_CREAT | O_EXCL, 0600);
        const bool leftover = fd_ < 0 && errno == EEXIST;
        if (leftover) fd_ = ::open(temporary_.c_str(), flags);
        if (fd_ < 0 && leftover && errno == ENOENT && attempt < 10) continue;
        if (fd_ < 0) return refuse("cannot make " + temporary_ + ": " + errno_text());
        if (::fstat(fd_, &held) != 0) return refuse(temporary_ + ": " + errno_text());
        if (!S_ISREG(held.st_mode)) return refuse(temporary_ + " " + kind_of(held.st_mode));
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            busy = code == EWOULDBLOCK;
            // A file this run made but cannot lock (a filesystem without
            // locks) is this run's to remove; one that another run locked is not.
            if (!busy && !leftover && names(temporary_.c_str(), held.st_dev, held.st_ino))
                ::unlink(temporary_.c_str());
            return refuse(busy ? "in use by another run (" + temporary_ + " is locked)"
                               : "cannot lock " + temporary_ + ": " + errno_text(code));
        }
        // A leftover is taken over only when it is plainly this user's own:
        // a fixed name must not let anyone else's file be truncated.
        if (leftover && (held.st_nlink > 1 || held.st_uid != ::geteuid()))
            return refuse(temporary_ + " is not a leftover of this user's; remove it by hand");
        if (names(temporary_.c_str(), held.st_dev, held.st_ino)) {
            owned_ = true;
            break;
        }
        ::close(fd_);
        fd_ = -1;
        if (attempt == 10) return refuse("cannot lock " + temporary_ + ": it keeps changing");
    }
    held_device_ = held.st_dev;
    held_inode_ = held.st_ino;
    slot_ = arm_cleanup(temporary_, held);
    if (::ftruncate(fd_, 0) != 0) return refuse(temporary_ + ": " + errno_text());
    return true;
}

bool Replacement::reserve(const struct stat* existing, std::uint64_t size, std::string& error) {
    const auto refuse = [&](std::string why) {
        error = std::move(why);
        abandon();
        return false;
    };
    if (fd_ < 0) return refuse("no temporary file");
    mode_t mode;
    was_new_ = existing == nullptr;
    if (existing != nullptr) read_ = FileIdentity::of(*existing);
    if (existing != nullptr) {
        struct stat made;
        if (::fstat(fd_, &made) != 0) return refuse(temporary_ + ": " + errno_text());
        if ((made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) &&
            ::fchown(fd_, existing->st_uid, existing->st_gid) != 0)
            return refuse("cannot keep the owner and group of " + target_ + ": " + errno_text());
        mode = existing->st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd_, mode) != 0)
        return refuse("cannot keep the mode of " + target_ + ": " + errno_text());
    mode_ = mode;

    if (size > 0) {
        // A signal (the terminal resized, the run stopped and continued)
        // is no reason to give up the reservation.
        int code;
        do code = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
        while (code == EINTR);
        // A filesystem that cannot reserve room says so; it is written as usual then.
        if (code != 0 && code != EOPNOTSUPP && code != ENOSYS && code != EINVAL)
            return refuse("no room for " + target_ + ": " + errno_text(code));
    }
    return true;
}

bool Replacement::commit(std::span<const std::uint8_t> bytes, std::string& error) {
    if (fd_ < 0) {
        error = "no temporary file";
        return false;
    }
    int code = 0;
    // The kernel takes the set-user-ID and set-group-ID bits off a file
    // that a user without the privilege writes: they are given back once
    // the bytes are in.
    if (::lseek(fd_, 0, SEEK_SET) != 0 || !write_all(fd_, bytes.data(), bytes.size(), code) ||
        ::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0 ||
        ((mode_ & (S_ISUID | S_ISGID)) != 0 && ::fchmod(fd_, mode_) != 0) || ::fsync(fd_) != 0) {
        error = errno_text(code != 0 ? code : errno);
        abandon();
        return false;
    }
    // Looked at last, so that the window for a change that goes unseen is
    // as short as it can be.
    if (std::string changed = changed_since(target_, read_, was_new_); !changed.empty()) {
        error = changed + "; it stays as that program left it";
        abandon();
        return false;
    }
    {
        EndingSignalsHeld held;
        // Renamed only while the name is still this run's file: another
        // program's file put there is not this run's to move or remove.
        if (!names(temporary_.c_str(), held_device_, held_inode_)) {
            error = "another program " + replaced_how() + " during the run; " + temporary_ +
                    " and " + target_ + " stay as that program left them";
            disown();
            return false;
        }
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = errno_text();
            abandon();
            return false;
        }
        disarm_cleanup(slot_);
        slot_ = -1;
        owned_ = false;
    }
    // The rename itself lasts once the folder is on disk.
    int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    // The descriptor stays open: the lock on what is now the target holds
    // until the run ends.
    return true;
}

void Replacement::abandon() {
    if (fd_ < 0) return;
    if (owned_) {
        EndingSignalsHeld held;
        if (names(temporary_.c_str(), held_device_, held_inode_)) ::unlink(temporary_.c_str());
        disarm_cleanup(slot_);
        slot_ = -1;
        owned_ = false;
    }
    ::close(fd_);
    fd_ = -1;
}

void Replacement::disown() {
    disarm_cleanup(slot_);
    slot_ = -1;
    owned_ = false;
    abandon();
}

std::string Replacement::replaced_how() const {
    struct stat named;
    if (::lstat(temporary_.c_str(), &named) != 0)
        return "removed or moved the temporary file " + temporary_;
    return "put another file at the temporary name " + temporary_;
}

bool held_by_another_run(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status;
    bool held = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

HeldLock::~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool HeldLock::take(const std::string& path, int patience_ms, std::string& error) {
    if (fd_ >= 0) return true;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot lock " + path + ": " + errno_text();
        return false;
    }
    // Polled rather than waited for in the kernel, so that a run that
    // keeps it (stopped with Ctrl-Z) costs this one a bounded wait.
    constexpr int STEP_MS = 10;
    for (int waited = 0;; waited += STEP_MS) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        const int code = errno;
        if (code != EWOULDBLOCK && code != EINTR) {
            error = "cannot lock " + path + ": " + errno_text(code);
            break;
        }
        if (waited >= patience_ms) {
            error = path + " is in use by another run (locked)";
            break;
        }
        struct timespec step = {0, STEP_MS * 1000000L};
        ::nanosleep(&step, nullptr);
    }
    ::close(fd);
    return false;
}

bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::string& error) {
    std::string target = resolve_target(path, error);
    if (target.empty()) return false;
    struct stat status;
    bool exists = ::stat(target.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        error = kind_of(status.st_mode);
        return false;
    }
    if (written_in_place(target)) {
        int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_TRUNC);
        if (fd < 0) {
            error = errno_text();
            return false;
        }
        int code = 0;
        bool ok = write_all(fd, bytes.data(), bytes.size(), code);
        if (::close(fd) != 0 && ok) {
            ok = false;
            code = errno;
        }
        if (!ok) error = errno_text(code);
        return ok;
    }
    // A file that its mode keeps from being written is not replaced either,
    // though the folder would take the rename: as cp and the compilers'
    // -o refuse it.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        error = errno_text();
        return false;
    }
    // A file that another run holds locked (its device file, or that
    // file's temporary file) is that run's to replace.
    if (exists && held_by_another_run(target)) {
        error = "it is in use by another run (locked)";
        return false;
    }
    Replacement replacement;
    bool busy = false;
    return replacement.prepare(target, busy, error) &&
           replacement.reserve(exists ? &status : nullptr, bytes.size(), error) &&
           replacement.commit(bytes, error);
}

void files_emergency_cleanup() noexcept {
    int saved = errno;
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        if (!cleanup_armed[i]) continue;
        if (names(cleanup[i].path, cleanup[i].device, cleanup[i].inode)) ::unlink(cleanup[i].path);
        cleanup_armed[i] = 0;
    }
    errno = saved;
}

int write_whole(int fd, const void* data, std::size_t size) noexcept {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace platform
