#include "output_path.hpp"

#include "../base/status.hpp"
#include "../platform/files.hpp"
#include "modes.hpp"

#include <cerrno>
#include <cstring>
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
};

// Standard output, when the mode prints to it and it is a file that an
// input could be (tkldr --list keypad >> keypad.tpd).
std::optional<struct stat> standard_output_file(const Run& run) {
    if ((run.mode->writes & WRITES_STANDARD_OUTPUT) == 0) return std::nullopt;
    struct stat status;
    if (::fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return status;
}

base::Ending clash(const File& output, const File& input) {
    return base::Ending{base::STATUS_IMPROPER_COMMAND,
                        output.what + (output.path.empty() ? "" : " " + output.path) +
                            " is the same file as " + input.what + " " + input.path +
                            "; nothing was written",
                        {}};
}

} // namespace

std::optional<base::Ending> check_run_files(const Run& run) {
    const Mode& mode = *run.mode;
    std::vector<File> inputs, outputs;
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

    for (const File& stencil : inputs) {
        struct stat status;
        if (stencil.what == "the stencil" && ::stat(stencil.path.c_str(), &status) == 0 &&
            (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)))
            return base::Ending{base::STATUS_IMPROPER_COMMAND,
                                "cannot read " + stencil.path +
                                    ": it is a device, not a stencil file (it may never end)",
                                {}};
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // The device file is read and written by design: it is one file.
        for (const File& input : inputs)
            if (!(outputs[i].what == "--device" && input.what == "--device") &&
                platform::same_place(outputs[i].path, input.path))
                return clash(outputs[i], input);
        for (std::size_t j = 0; j < i; ++j)
            if (platform::same_place(outputs[i].path, outputs[j].path))
                return clash(outputs[i], outputs[j]);
    }
    if (std::optional<struct stat> out = standard_output_file(run)) {
        for (const File& input : inputs) {
            struct stat status;
            if (::stat(input.path.c_str(), &status) == 0 && status.st_dev == out->st_dev &&
                status.st_ino == out->st_ino)
                return clash({"standard output", ""}, input);
        }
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
