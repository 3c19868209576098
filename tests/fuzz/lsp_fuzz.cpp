// Coverage-guided fuzzing of the language server's message handling: bytes
// into the framing, or message bodies into the dispatch after a handshake.
// Whatever comes, the server answers in well-framed JSON and keeps going.
//
// The first byte chooses: even, the rest is the raw stream as a client would
// send it; odd, the rest is message bodies cut at each NUL, each framed and
// sent after an initialize, and a buffer opened on every body as its text
// and asked for every answer the server makes from a translation.

#include "lsp/server.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace {

using json = nlohmann::json;

std::string framed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Every answer is a framed JSON-RPC 2.0 object.
void check_output(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t end = bytes.find("\r\n\r\n");
        if (end == std::string_view::npos || bytes.substr(0, 16) != "Content-Length: ")
            std::abort();
        std::size_t length = std::stoul(std::string(bytes.substr(16, end - 16)));
        if (end + 4 + length > bytes.size()) std::abort();
        json message = json::parse(bytes.substr(end + 4, length), nullptr, false);
        if (!message.is_object() || message.value("jsonrpc", "") != "2.0") std::abort();
        bytes.remove_prefix(end + 4 + length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    lsp::Server server(stencil::translate_text, "fuzz");
    if (data[0] % 2 == 0) {
        // Cut where the first byte says, so messages arrive in pieces.
        std::size_t piece = 1 + data[0] / 2;
        while (!input.empty() && !server.exited()) {
            server.receive(input.substr(0, piece));
            input.remove_prefix(std::min(piece, input.size()));
            check_output(server.take_output());
        }
        return 0;
    }
    server.receive(
        framed(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{}}})"));
    check_output(server.take_output());
    int version = 0;
    // Enough messages for a session; more only slow the fuzzer down.
    while (!server.exited() && version < 64) {
        std::size_t cut = input.find('\0');
        std::string_view body = input.substr(0, cut);
        server.receive(framed(body));
        json open = {
            {"jsonrpc", "2.0"},
            {"method", "textDocument/didOpen"},
            {"params",
             {{"textDocument",
               {{"uri", "untitled:fuzz"}, {"version", ++version}, {"text", std::string(body)}}}}}};
        server.receive(framed(open.dump(-1, ' ', false, json::error_handler_t::replace)));
        // Every answer the server makes from a buffer's translation, on this one.
        json document = {{"uri", "untitled:fuzz"}};
        json place = {{"line", version % 7}, {"character", version % 13}};
        json range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", place}};
        const std::pair<const char*, json> asks[] = {
            {"textDocument/hover", {{"textDocument", document}, {"position", place}}},
            {"textDocument/definition", {{"textDocument", document}, {"position", place}}},
            {"textDocument/references", {{"textDocument", document}, {"position", place}}},
            {"textDocument/foldingRange", {{"textDocument", document}}},
            {"textDocument/semanticTokens/full", {{"textDocument", document}}},
            {"textDocument/inlayHint", {{"textDocument", document}, {"range", range}}},
            {"textDocument/codeAction",
             {{"textDocument", document},
              {"range", range},
              {"context", {{"diagnostics", json::array()}}}}},
            {"textDocument/formatting", {{"textDocument", document}}},
            {"textDocument/codeLens", {{"textDocument", document}}},
        };
        for (const auto& [method, params] : asks)
            server.receive(framed(
                json{{"jsonrpc", "2.0"}, {"id", version}, {"method", method}, {"params", params}}
                    .dump()));
        check_output(server.take_output());
        if (cut == std::string_view::npos) break;
        input.remove_prefix(cut + 1);
    }
    return 0;
}
