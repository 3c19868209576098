#include "output_path.hpp"

#include "../base/status.hpp"
#include "../platform/files.hpp"
#include "modes.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace control {

std::string output_path_problem(const std::string& given, bool in_place) {
    // What counts is the file at the end of a symlink, in its own folder.
    std::string error;
    const std::string path = platform::resolve_target(given, error);
    if (path.empty()) return error;
    if (platform::written_in_place(path)) return {};
    struct stat status;
    // A file whose mode keeps it from being written is neither written nor
    // replaced: said before the run rather than after a long read.
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(path.c_str(), W_OK) != 0)
        return std::strerror(errno);
    if (in_place && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return {};
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    if (slash != std::string::npos && slash + 1 == path.size())
        return "it names a folder, not a file";
    if (::stat(folder.c_str(), &status) != 0) {
        if (errno == ENOENT) return "the folder " + folder + " does not exist";
        return "the folder " + folder + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) return folder + " is not a folder";
    // A new file is made in the folder (the image beside its target, then
    // renamed), so the folder itself must take new entries.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " cannot be written: " + std::strerror(errno);
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return path + " is a folder";
    return {};
}

namespace {

struct File {
    std::string what; // "the stencil", "--image"
    std::string path;
    bool temporary = false; // the name a replaced file has while it is written
};

// A standard stream that is a regular file: an output that an input, or a
// temporary file of the run, could be (tkldr --list keypad >> keypad.tpd,
// 2<>d.bin).
using Stream = struct stat;

std::optional<Stream> stream_file(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return status;
}

bool is_stream(const Stream& stream, const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && status.st_dev == stream.st_dev &&
           status.st_ino == stream.st_ino;
}

base::Ending clash(const std::string& output, const File& file) {
    return base::Ending{base::STATUS_IMPROPER_COMMAND,
                        output +
                            (file.temporary
                                 ? " is " + file.what + " (" + file.path + ")"
                                 : " is the same file as " + file.what + " " + file.path) +
                            "; nothing was written",
                        {}};
}

std::string named(const File& file) {
    return file.what + " " + file.path;
}

// The refusal of a standard error that is one of the run's files must not
// land in that file: it goes to standard output instead, or nowhere when
// that is one of them too.
void divert_standard_error(bool to_standard_output) {
    int fd = to_standard_output ? STDOUT_FILENO : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::dup2(fd, STDERR_FILENO);
    if (fd >= 0 && fd != STDOUT_FILENO) ::close(fd);
}

} // namespace

std::optional<base::Ending> check_run_files(const Run& run) {
    const Mode& mode = *run.mode;
    std::vector<File> inputs, outputs, temporaries;
    if (mode.reads & READS_STENCILS)
        for (const std::string& stencil : run.stencils) inputs.push_back({"the stencil", stencil});
    if ((mode.reads & READS_FROM_IMAGE) && !run.from_image.empty())
        inputs.push_back({"--from-image", run.from_image});
    if ((mode.reads & READS_FROM_DEVICE) && !run.from_device.empty())
        inputs.push_back({"--from-device", run.from_device});
    if ((mode.reads & READS_DEVICE) && !run.device_path.empty())
        inputs.push_back({"--device", run.device_path});
    if ((mode.writes & WRITES_IMAGE) && !run.image_path.empty())
        outputs.push_back({"--image", run.image_path});
    if ((mode.writes & WRITES_TRACE) && !run.trace_path.empty())
        outputs.push_back({"--trace", run.trace_path});
    if ((mode.writes & WRITES_DEVICE) && !run.device_path.empty())
        outputs.push_back({"--device", run.device_path});
    if ((mode.writes & WRITES_BACKUP) && !run.backup_path.empty())
        outputs.push_back({"--backup", run.backup_path});
    // The files replaced by rename have a temporary file beside them for the
    // whole run (the device file's from the moment the line opens, when it
    // is only read too), which no output may be either.
    const auto add_temporary = [&](const File& file) {
        std::string error;
        std::string target = platform::resolve_target(file.path, error);
        if (!target.empty())
            temporaries.push_back({"the temporary file of " + named(file),
                                   target + platform::TEMPORARY_SUFFIX, true});
    };
    if (!run.device_path.empty() && (mode.reads & READS_DEVICE))
        add_temporary({"--device", run.device_path});
    if ((mode.writes & WRITES_IMAGE) && !run.image_path.empty())
        add_temporary({"--image", run.image_path});
    if ((mode.writes & WRITES_BACKUP) && !run.backup_path.empty())
        add_temporary({"--backup", run.backup_path});
    // --fix and --fmt -i replace the stencils themselves.
    if ((mode.reads & READS_STENCILS) && (run.fix || run.in_place))
        for (const std::string& stencil : run.stencils)
            if (stencil != "-") add_temporary({"the stencil", stencil});

    for (const File& stencil : inputs) {
        struct stat status;
        if (stencil.what == "the stencil" && ::stat(stencil.path.c_str(), &status) == 0 &&
            (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)))
            return base::Ending{base::STATUS_IMPROPER_COMMAND,
                                "cannot read " + stencil.path +
                                    ": it is a device, not a stencil file (it may never end)",
                                {}};
    }

    // Standard error first: where it is one of the run's files, even the
    // refusal of another clash must not be written into it.
    const auto run_file = [&](const std::optional<Stream>& stream) -> const File* {
        if (stream)
            for (const std::vector<File>* files : {&inputs, &temporaries})
                for (const File& file : *files)
                    if (is_stream(*stream, file.path)) return &file;
        return nullptr;
    };
    const File* out_file = run_file(stream_file(STDOUT_FILENO));
    if (const File* err_file = run_file(stream_file(STDERR_FILENO))) {
        divert_standard_error(out_file == nullptr);
        return clash("standard error", *err_file);
    }
    if (out_file && (mode.writes & WRITES_STANDARD_OUTPUT))
        return clash("standard output", *out_file);

    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // The device file is read and written by design: it is one file.
        for (const File& input : inputs)
            if (!(outputs[i].what == "--device" && input.what == "--device") &&
                platform::same_place(outputs[i].path, input.path))
                return clash(named(outputs[i]), input);
        for (std::size_t j = 0; j < i; ++j)
            if (platform::same_place(outputs[i].path, outputs[j].path))
                return clash(named(outputs[i]), outputs[j]);
        for (const File& temporary : temporaries)
            if (platform::same_place(outputs[i].path, temporary.path))
                return clash(named(outputs[i]), temporary);
    }
    for (const File& output : outputs) {
        if (output.what == "--device") continue; // its own checks come as the line opens
        bool in_place = output.what == "--trace";
        if (std::string problem = output_path_problem(output.path, in_place); !problem.empty())
            return base::Ending{base::STATUS_IMPROPER_COMMAND,
                                std::string("cannot write ") +
                                    (in_place                    ? "the trace"
                                     : output.what == "--backup" ? "the backup"
                                                                 : "the image") +
                                    " to " + output.path + ": " + problem,
                                {}};
    }
    return std::nullopt;
}

} // namespace control
