#include "server.hpp"

#include "base/version.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace lsp {

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

int serve(int in_fd, int out_fd, std::optional<std::string> layout_option) {
    // A client that went away must end the server through a failed write,
    // not through the signal.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ::sigaction(SIGPIPE, &ignore, &before);

    // A whole buffer comes when it is opened: a pipe that holds more of it
    // and reads that take more at once cost the editor fewer switches.
    ::fcntl(in_fd, F_SETPIPE_SZ, 1 << 20);
    // Every keystroke translates the buffer anew, into vectors of megabytes:
    // the memory of the last translation is kept for the next one, not
    // handed back to the system and faulted in again page by page.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Server server(stencil::translate_text, TKLDR_VERSION_TEXT, std::move(layout_option));
    std::vector<char> buffer(std::size_t{1} << 20);
    int status = 1;
    for (;;) {
        ssize_t n = ::read(in_fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The input ended: as an exit, after a shutdown or without one.
            status = server.exit_status();
            break;
        }
        server.receive(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (!write_all(out_fd, server.take_output())) {
            status = 1;
            break;
        }
        if (server.exited()) {
            status = server.exit_status();
            break;
        }
    }
    ::sigaction(SIGPIPE, &before, nullptr);
    return status;
}

} // namespace lsp
