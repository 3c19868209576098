// The stencil language server: JSON-RPC messages with Content-Length framing
// in, the answers and the diagnostics out, one thread; a change comes as the
// range it replaces. It translates the buffer's text in memory, once for
// each version, so a buffer never saved and a path that does not exist work
// alike, and every answer comes from the same translation.
#pragma once

#include "../stencil/translation.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lsp {

// The translation the server runs on a buffer: the tool's own, or a stand-in
// of a test.
using Translate = stencil::Result (*)(std::string_view text, const stencil::Options& options);

// The keyboard layout that text is typed on comes from the editor's
// settings, {"layout": "de"} in initializationOptions or in the settings of
// workspace/didChangeConfiguration (also under "tkldr"), else from
// `layout_option` (--layout), else from TKLDR_LAYOUT. Its keymap is compiled
// once and again only when the layout in force changes.
class Server {
public:
    explicit Server(Translate translate, std::string version = "",
                    std::optional<std::string> layout_option = std::nullopt);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    Server(Server&&) noexcept;
    Server& operator=(Server&&) noexcept;

    // Bytes from the client as they come, cut anywhere: each message is
    // handled once it is whole. Nothing is read after the exit notification.
    void receive(std::string_view bytes);
    // One message without its framing: the JSON text.
    void handle(std::string_view body);
    // The framed messages for the client since the last call.
    std::string take_output();

    bool exited() const;
    bool shut_down() const;
    // 0 after shutdown and exit, 1 for an exit (or an end of the input)
    // without a shutdown before it.
    int exit_status() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Serves one client on the two file descriptors until the exit notification
// or the end of the input; the exit status as Server::exit_status.
int serve(int in_fd, int out_fd, std::optional<std::string> layout_option = std::nullopt);

} // namespace lsp
