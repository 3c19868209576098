#include "output_path.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::string output_path_problem(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    if (slash != std::string::npos && slash + 1 == path.size())
        return "it names a folder, not a file";
    struct stat status;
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
