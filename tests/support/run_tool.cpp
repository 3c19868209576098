/*
 * Runs the tool as a child process inside a temporary folder and collects what it leaves there.
 * Standard input, output and error are files in that folder, which the child attaches to
 * descriptors 0 to 2 before it becomes the tool. The parent first reads the report pipe, which
 * ends empty once the exec succeeds, then waits for the child, and reads the output files last. A
 * failure on the way is recorded as a test failure, and the caller gets an Outcome whose status is
 * still -1.
 */
#include "run_tool.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TKLDR_BINARY
#error "TKLDR_BINARY names the tool under test"
#endif

namespace test {

// mkdtemp writes the name it chose over the X characters in place, so path_ may be taken from the
// string only after the call.
Folder::Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tkldr-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// The overload with an error code does not throw on a file system error, which a destructor must
// not do; a folder that cannot be removed simply stays.
Folder::~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Closing by hand flushes the last bytes while the stream can still be asked about it; left to the
// destructor, a full disk would go unnoticed.
void Folder::write(const std::string& name, const std::string& bytes) const {
    std::ofstream file(path_ / name, std::ios::binary);
    file << bytes;
    file.close();
    if (!file) throw std::runtime_error("cannot write " + (path_ / name).string());
}

void Folder::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    write(name, std::string(bytes.begin(), bytes.end()));
}

// A missing file reads as no bytes, the same as an empty one. Tests use this to see that no image
// was written; exists() tells the two apart.
std::vector<std::uint8_t> Folder::read(const std::string& name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

std::string Folder::read_text(const std::string& name) const {
    std::vector<std::uint8_t> bytes = read(name);
    return std::string(bytes.begin(), bytes.end());
}

bool Folder::exists(const std::string& name) const {
    return std::filesystem::exists(path_ / name);
}

namespace {

// What the child could not do before it became the tool, sent back through
// a pipe that the exec closes: a failed open or dup2 must not pass for an
// exit status of the tool's.
struct ChildFailure {
    // The text lies inside the struct so that one write carries all of it. A longer step is cut to
    // 47 characters and a NUL.
    char step[48];
    int code;
};

// Leaves through _exit, because exit would run the handlers and flush the buffers that the fork
// copied from the test process. The parent looks at the report before the status, so this 127 is
// not taken for the tool's.
[[noreturn]] void child_failed(int report, const char* step) {
    ChildFailure failure{};
    std::snprintf(failure.step, sizeof failure.step, "%s", step);
    failure.code = errno;
    [[maybe_unused]] ssize_t n = ::write(report, &failure, sizeof failure);
    ::_exit(127);
}

} // namespace

Outcome run_tool(const Folder& folder, const std::vector<std::string>& arguments,
                 const std::string& input) {
    Outcome outcome;
    // Written before the fork, so the file is complete when the child opens it. An empty input
    // still makes a file, which reads as an immediate end.
    folder.write(".stdin", input);
    std::string out_path = (folder / ".stdout").string();
    std::string err_path = (folder / ".stderr").string();
    std::string in_path = (folder / ".stdin").string();
    // Built before the fork. execv wants pointers to non-const characters and a null at the end;
    // the pointers refer to strings in `arguments`, which outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TKLDR_BINARY));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return outcome;
    }
    pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(report[0]);
        // The file paths above are opened after this step, so they must be absolute.
        if (::chdir(folder.path().c_str()) != 0) child_failed(report[1], "chdir");
        // The history goes into the test's own folder, never the user's.
        std::string state = (folder / ".state").string();
        if (::setenv("XDG_STATE_HOME", state.c_str(), 1) != 0) child_failed(report[1], "setenv");
        // Output files are truncated, so a second run in the same folder does not show the text of
        // the first.
        const struct {
            const char* path;
            int flags;
            int fd;
        } streams[] = {{in_path.c_str(), O_RDONLY, 0},
                       {out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1},
                       {err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 2}};
        for (const auto& stream : streams) {
            int fd = ::open(stream.path, stream.flags, 0644);
            if (fd < 0) child_failed(report[1], "open");
            // If the file already came out on the wanted descriptor, closing fd would close the
            // stream itself.
            if (fd != stream.fd) {
                if (::dup2(fd, stream.fd) != stream.fd) child_failed(report[1], "dup2");
                ::close(fd);
            }
        }
        ::execv(TKLDR_BINARY, argv.data());
        // Reached only when execv fails, since a successful one does not return.
        child_failed(report[1], "execv " TKLDR_BINARY);
    }
    ::close(report[1]);
    // The parent's write end has to be closed by now, or the read below would wait for an end that
    // never comes.
    ChildFailure failure{};
    ssize_t reported;
    // Blocks until the exec closes the child's write end, giving 0, or a failure report arrives. A
    // signal that interrupts the read only repeats it.
    while ((reported = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);

    int raw = 0;
    pid_t waited;
    // The child is waited for even when it reported a failure, so that no zombie is left.
    while ((waited = ::waitpid(child, &raw, 0)) < 0 && errno == EINTR) {
    }
    if (waited != child) {
        ADD_FAILURE() << "waitpid: " << std::strerror(errno);
        return outcome;
    }
    if (reported > 0) {
        ADD_FAILURE() << "the tool did not start: " << failure.step << ": "
                      << std::strerror(failure.code);
        return outcome;
    }
    // The status stays -1 after a signal, but the output up to that point is still collected
    // below.
    if (WIFSIGNALED(raw)) {
        ADD_FAILURE() << "tkldr died of signal " << WTERMSIG(raw) << " ("
                      << ::strsignal(WTERMSIG(raw)) << ")";
    } else if (WIFEXITED(raw)) {
        outcome.status = WEXITSTATUS(raw);
    }
    outcome.out = folder.read_text(".stdout");
    outcome.err = folder.read_text(".stderr");
    return outcome;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Comparing i - from with count avoids the sum from + count, which would wrap with the default
// count: 463 plus the largest size_t is 462, and nothing would be shown. A start past the end
// gives an empty string.
std::string hex(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    std::string text;
    char cell[4];
    for (std::size_t i = from; i < bytes.size() && i - from < count; ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (!text.empty()) text += ' ';
        text += cell;
    }
    return text;
}

} // namespace test
