// Coverage-guided fuzzing of the tool's files: the bounded reader, the
// atomic replacement and the emulated line's device file, each against a
// folder set up as the input says. The first bytes choose what stands at the
// path (a file, symlinks, a loop, a folder, a FIFO, a hard link, a character
// device, an open descriptor, a leftover, locked or foreign temporary file,
// a locked file), which call is made and the read's limit; the rest is the file's
// content. Whatever the input, a read changes nothing, a write gives the
// whole new content or leaves every file as it was, and no temporary file
// stays behind.
//
// Input: SHAPE OPERATION LIMIT CONTENT...

#include "platform/files.hpp"
#include "platform/keyboard_line/line_emulator.hpp"
#include "stencil/image.hpp"
#include "touchpad.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void require(bool condition, const char* what, const std::string& detail = "") {
    if (!condition) {
        std::fprintf(stderr, "files: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
        std::abort();
    }
}

enum Shape {
    missing,             // nothing at the path
    regular,             // the file itself
    symlink_chain,       // a chain of 1 to 46 symlinks to the file, past the limit of 40
    symlink_loop,        // two symlinks naming each other
    dangling,            // a symlink to a file that does not exist
    folder,              // a directory
    fifo,                // a FIFO without a writer
    hard_link,           // the file under a second name too
    character_device,    // a symlink to /dev/null
    descriptor,          // a symlink to /proc/self/fd/N, an open memory file
    leftover_temporary,  // the file, and a temporary file no run holds
    locked_temporary,    // the file, and a temporary file another run holds
    odd_temporary,       // the file, and a directory where its temporary file goes
    locked_file,         // the file, locked by another run
    linked_temporary,    // the file, and a temporary file that is another file's hard link
    symlinked_temporary, // the file, and a temporary file that is a symlink to another file
    SHAPES
};

enum Operation { read_file, read_stream, write_file, open_device, OPERATIONS };

// What the folder holds: each name's kind and its content or link.
using Snapshot = std::map<std::string, std::string>;

std::string read_all(const std::string& path) {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "?";
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

Snapshot snapshot(const std::string& dir) {
    Snapshot names;
    DIR* d = ::opendir(dir.c_str());
    require(d != nullptr, "the folder can be listed");
    while (struct dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat status;
        require(::lstat(path.c_str(), &status) == 0, "a listed name exists");
        if (S_ISLNK(status.st_mode)) {
            char link[256] = {};
            require(::readlink(path.c_str(), link, sizeof link - 1) >= 0, "a link reads");
            names[name] = std::string("link ") + link;
        } else if (S_ISREG(status.st_mode)) {
            names[name] = "file " + std::to_string(status.st_nlink) + " " + read_all(path);
        } else {
            names[name] = S_ISDIR(status.st_mode) ? "folder" : "other";
        }
    }
    ::closedir(d);
    return names;
}

// The names are listed first: a folder that changes while it is read may
// not list every name.
void empty_folder(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    require(d != nullptr, "the folder can be listed");
    while (struct dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(dir + "/" + name);
    }
    ::closedir(d);
    for (const std::string& path : names)
        require(::unlink(path.c_str()) == 0 || (errno == EISDIR && ::rmdir(path.c_str()) == 0),
                "the folder empties");
}

void put_file(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(fd >= 0 &&
                ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                ::close(fd) == 0,
            "a file is set up");
}

void link_to(const std::string& target, const std::string& path) {
    require(::symlink(target.c_str(), path.c_str()) == 0, "a symlink is set up");
}

int hold_lock(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    require(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0, "a lock is held");
    return fd;
}

bool is_device_size(std::size_t size) {
    return size == touchpad::RAM_8K || size == touchpad::RAM_32K;
}

struct Setup {
    std::string dir;
    int memory_fd = -1; // the open descriptor a `descriptor` path names
};

Setup& setup() {
    static Setup state = [] {
        Setup made;
        // In memory where there is room: each run syncs what it replaces.
        char pattern[64];
        std::snprintf(pattern, sizeof pattern, "%s/tkldr-files-fuzz-XXXXXX",
                      ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        require(::mkdtemp(pattern) != nullptr, "a folder of its own");
        made.dir = pattern;
        made.memory_fd = ::memfd_create("descriptor", MFD_CLOEXEC);
        require(made.memory_fd >= 0, "a memory file");
        // Removed at exit from a copy of its name: the state is gone by then.
        static char removed_at_exit[64];
        std::snprintf(removed_at_exit, sizeof removed_at_exit, "%s", pattern);
        std::atexit([] {
            empty_folder(removed_at_exit);
            ::rmdir(removed_at_exit);
        });
        return made;
    }();
    return state;
}

std::string memory_content(int fd) {
    struct stat status;
    require(::fstat(fd, &status) == 0, "the memory file has a size");
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    require(::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
            "the memory file reads");
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    const Shape shape = static_cast<Shape>(data[0] % SHAPES);
    Operation operation = static_cast<Operation>(data[1] % OPERATIONS);
    const int chain = 1 + data[1] / OPERATIONS % 46;
    const std::string content(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::uint64_t limits[] = {0,
                                    content.size() > 0 ? content.size() - 1 : 0,
                                    content.size(),
                                    content.size() + 1,
                                    stencil::IMAGE_CAPACITY,
                                    touchpad::RAM_32K};
    const std::uint64_t limit = limits[data[2] % std::size(limits)];
    // Opening a FIFO without a reader for writing waits for one for ever.
    if (shape == fifo && operation == write_file) operation = read_stream;
    // A device file beside /dev/null would be made in /dev.
    if (shape == character_device && operation == open_device) operation = read_stream;

    Setup& state = setup();
    const std::string dir = state.dir;
    const std::string path = dir + "/p", file = dir + "/f";
    const std::string temporary = path + platform::TEMPORARY_SUFFIX;
    const std::string old = "old content";
    empty_folder(dir);
    require(::ftruncate(state.memory_fd, 0) == 0 &&
                ::pwrite(state.memory_fd, old.data(), old.size(), 0) ==
                    static_cast<ssize_t>(old.size()),
            "the memory file is set up");

    // The file whose content the read must give, where there is one.
    bool has_file = true;
    int held = -1;
    switch (shape) {
    case missing:
    case dangling:
    case folder:
    case fifo:
    case symlink_loop:
    case character_device:
    case descriptor:
        has_file = false;
        break;
    default:
        break;
    }
    const std::string at = shape == symlink_chain || shape == hard_link ? file : path;
    if (has_file) put_file(at, content);
    switch (shape) {
    case symlink_chain: {
        std::string previous = "f";
        for (int i = 1; i < chain; ++i) {
            std::string name = "l" + std::to_string(i);
            link_to(previous, dir + "/" + name);
            previous = name;
        }
        link_to(previous, path);
        break;
    }
    case symlink_loop:
        link_to("q", path);
        link_to("p", dir + "/q");
        break;
    case dangling:
        link_to("f", path);
        break;
    case folder:
        require(::mkdir(path.c_str(), 0755) == 0, "a folder is set up");
        break;
    case fifo:
        require(::mkfifo(path.c_str(), 0644) == 0, "a FIFO is set up");
        break;
    case hard_link:
        require(::link(file.c_str(), path.c_str()) == 0, "a hard link is set up");
        break;
    case character_device:
        link_to("/dev/null", path);
        break;
    case descriptor:
        link_to("/proc/self/fd/" + std::to_string(state.memory_fd), path);
        break;
    case leftover_temporary:
        put_file(temporary, "left over");
        break;
    case locked_temporary:
        put_file(temporary, "in use");
        held = hold_lock(temporary);
        break;
    case odd_temporary:
        require(::mkdir(temporary.c_str(), 0755) == 0, "a folder is set up");
        break;
    case locked_file:
        held = hold_lock(path);
        break;
    case linked_temporary:
        put_file(dir + "/o", "someone else's");
        require(::link((dir + "/o").c_str(), temporary.c_str()) == 0, "a hard link is set up");
        break;
    case symlinked_temporary:
        put_file(dir + "/o", "someone else's");
        link_to("o", temporary);
        break;
    default:
        break;
    }
    // Up to 40 symlinks are followed; one more, and the chain is refused
    // like a loop. Near that bound the reader and the writer may disagree.
    const bool followed = shape != symlink_chain || chain <= 38;
    const bool refused_chain = shape == symlink_chain && chain > 40;
    const Snapshot before = snapshot(dir);

    switch (operation) {
    case read_file:
    case read_stream: {
        const bool streams = operation == read_stream;
        platform::FileRead read = platform::read_bounded_file(path, limit, streams);
        require(snapshot(dir) == before, "a read changes nothing");
        if (read.status != platform::FileRead::ok)
            require(!read.error.empty(), "a refusal says why");
        if (read.status == platform::FileRead::ok && has_file)
            require(read.bytes.size() <= limit &&
                        std::string(read.bytes.begin(), read.bytes.end()) == content,
                    "the whole file, as it is");
        if (has_file && followed) {
            const bool fits = content.size() <= limit;
            require(read.status == (fits ? platform::FileRead::ok : platform::FileRead::too_large),
                    "a file is read exactly when it fits",
                    std::to_string(read.status) + " " + read.error);
            if (!fits)
                require(read.size == content.size() && read.bytes.empty(), "its size is told");
        }
        if (refused_chain || shape == symlink_loop || shape == folder)
            require(read.status == platform::FileRead::failed, "a loop or a folder is refused");
        if (shape == missing || shape == dangling)
            require(read.status == platform::FileRead::missing, "a missing file is told as such");
        if (shape == fifo || shape == character_device)
            require(read.status ==
                            (streams ? platform::FileRead::ok : platform::FileRead::failed) &&
                        read.bytes.empty(),
                    "a stream is read only when streams are taken");
        if (shape == descriptor)
            require(read.status == (old.size() <= limit ? platform::FileRead::ok
                                                        : platform::FileRead::too_large),
                    "an open descriptor reads as its file");
        break;
    }
    case write_file: {
        // Other bytes than the file's, so that a write that did not happen shows.
        const std::string fresh = "new " + content;
        std::string error;
        const bool written = platform::write_file_atomically(
            path, std::span(reinterpret_cast<const std::uint8_t*>(fresh.data()), fresh.size()),
            error);
        const Snapshot after = snapshot(dir);
        require(after.count("p.tkldr-tmp") == before.count("p.tkldr-tmp") ||
                    shape == leftover_temporary,
                "no temporary file is made to stay");
        require(after.count("f.tkldr-tmp") == 0, "no temporary file stays beside the target");
        if (!written) {
            require(!error.empty(), "a refusal says why");
            require(after == before, "a refused write leaves every file as it was");
            require(memory_content(state.memory_fd) == old, "and the open descriptor's file");
        } else {
            require(read_all(path) == fresh || shape == character_device,
                    "the path holds the whole new content");
            for (const auto& [name, kind] : before)
                if (kind.rfind("link ", 0) == 0)
                    require(after.count(name) && after.at(name) == kind, "a symlink stays");
            if (shape == hard_link)
                require(after.at("f") == "file 1 " + content, "the other name keeps the old file");
            if (shape == leftover_temporary)
                require(after.count("p.tkldr-tmp") == 0, "a leftover goes");
            if (shape == descriptor)
                require(memory_content(state.memory_fd) == fresh, "written in place");
        }
        const bool must_write = shape == missing || shape == regular || shape == dangling ||
                                shape == hard_link || shape == character_device ||
                                shape == descriptor || shape == leftover_temporary ||
                                (shape == symlink_chain && followed);
        if (must_write) require(written, "a write that can be made is made");
        // A file that another run holds locked is that run's to replace.
        if (refused_chain || shape == symlink_loop || shape == folder ||
            shape == locked_temporary || shape == odd_temporary || shape == linked_temporary ||
            shape == symlinked_temporary || shape == locked_file)
            require(!written, "a write into a loop, a folder or a busy file is refused");
        break;
    }
    case open_device: {
        // As the emulated line opens it: locked, read, its temporary file
        // made; closed without reaching the device, everything is left as
        // it was.
        const std::size_t ram = data[2] & 1 ? touchpad::RAM_8K : touchpad::RAM_32K;
        std::string error;
        std::unique_ptr<platform::EmulatorLine> line =
            platform::EmulatorLine::open(path, ram, error);
        if (line) {
            if (has_file)
                require(line->device().ram() ==
                            std::vector<std::uint8_t>(content.begin(), content.end()),
                        "the device holds the file");
            else
                require(line->device().ram().size() == ram, "a new device of the size asked");
            line->close();
            require(line->failure().empty(), "nothing to save");
        } else {
            require(!error.empty(), "a refusal says why");
        }
        const bool taken = line != nullptr;
        line.reset();
        // A leftover temporary file is taken over, and goes with the run.
        Snapshot expected = before;
        if (shape == leftover_temporary) expected.erase("p.tkldr-tmp");
        require(snapshot(dir) == expected, "the folder is left as it was");
        const bool takes_file = (shape == regular || shape == leftover_temporary ||
                                 (shape == symlink_chain && followed)) &&
                                is_device_size(content.size());
        if (takes_file || shape == missing || shape == dangling)
            require(taken, "a device file or a new device is taken");
        if ((has_file && !is_device_size(content.size())) || shape == hard_link ||
            shape == locked_file || shape == locked_temporary || shape == folder || shape == fifo ||
            shape == symlink_loop || refused_chain || shape == linked_temporary ||
            shape == symlinked_temporary)
            require(!taken, "anything but a device file is refused");
        break;
    }
    default:
        break;
    }
    if (held >= 0) ::close(held);
    return 0;
}
