/*
 * Sends messages to standard error at once, or leaves them with the console while the live screen
 * occupies the same terminal. The message functions add their prefix and go through deliver(),
 * which picks the route; messages_release() later writes out what the console held. Standard
 * output has its own path, where an error is kept until end() reports it.
 */
#include "messages.hpp"

#include "../platform/console.hpp"
#include "../platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace control {

namespace {

// True where standard error lands on the terminal that shows the live screen.
bool shares_live_screen() {
    if (!platform::console().is_open() || !platform::console().is_live()) return false;
    struct stat out, err;
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
    // st_rdev identifies the terminal device itself, so two separately opened descriptors of one
    // terminal still match.
    return ::isatty(STDERR_FILENO) == 1 && out.st_rdev == err.st_rdev;
}

void put(const std::string& text) {
    // A signal (the terminal resized, the run stopped) is no reason to
    // lose the rest of a message.
    platform::write_whole(STDERR_FILENO, text.data(), text.size());
}

void deliver(std::string text) {
    text.push_back('\n');
    if (shares_live_screen())
        platform::console().hold(text);
    else
        put(text);
}

} // namespace

void tool_message(std::string_view text) {
    deliver("tkldr: " + std::string(text));
}

void warning_message(std::string_view text) {
    deliver("tkldr: warning: " + std::string(text));
}

void diagnostic_message(std::string_view line) {
    deliver(std::string(line));
}

const std::string& held_messages() {
    return platform::console().held();
}

void messages_release() {
    put(platform::console().take_held());
}

base::Ending write_standard_output(std::string_view text) {
    StandardOutput out;
    out.put(text);
    return out.end();
}

bool StandardOutput::put(std::string_view piece) {
    // After one failure later pieces are refused, so the output never resumes with a gap in it.
    if (error_ != 0) return false;
    if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) return true;
    error_ = errno != 0 ? errno : EIO;
    return false;
}

base::Ending StandardOutput::end() {
    // fwrite may only have filled the buffer, so a full disk can first show here.
    if (error_ == 0 && std::fflush(stdout) == 0) return {};
    int error = error_ != 0 ? error_ : errno;
    __fpurge(stdout);
    std::clearerr(stdout);
    return {base::STATUS_IMPROPER_COMMAND,
            std::string("cannot write standard output: ") + std::strerror(error),
            {}};
}

} // namespace control
