#include "output_path.hpp"

#include "../platform/files.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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
