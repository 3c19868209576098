// A client of the language server in the test's own process: it frames what
// it sends, takes the server's framed answers apart and checks the framing.
#pragma once

#include "lsp/server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

using json = nlohmann::json;

// Runs a language server in memory, so a test can send bytes and look at the answers within the
// same call. Bodies are framed on the way in, and the server's output is taken and parsed on the
// way out: notify and request go through send, which goes through send_bytes. Opening, changing
// and closing a document are notifications whose published diagnostics are picked out by uri. A
// test calls initialize first, as the server refuses earlier requests.
inline std::string framed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The messages of a stream of framed ones; a fault in the framing fails the test.
inline std::vector<json> unframe(std::string_view bytes) {
    std::vector<json> messages;
    while (!bytes.empty()) {
        std::size_t end = bytes.find("\r\n\r\n");
        EXPECT_NE(end, std::string_view::npos) << "a header without its end";
        // EXPECT_NE only records the failure, so the loop has to be left here before npos is used
        // as an offset.
        if (end == std::string_view::npos) break;
        std::string_view header = bytes.substr(0, end);
        EXPECT_EQ(header.substr(0, 16), "Content-Length: ");
        // The 16 skipped characters are the field name with its colon and space; stoul stops at
        // the first character that is no digit.
        std::size_t length = std::stoul(std::string(header.substr(16)));
        EXPECT_LE(end + 4 + length, bytes.size());
        messages.push_back(json::parse(bytes.substr(end + 4, length)));
        // For "Content-Length: 2" and the body {} the header ends at 17, so 17 + 4 + 2 = 23 bytes
        // go.
        bytes.remove_prefix(std::min(bytes.size(), end + 4 + length));
    }
    return messages;
}

class Client {
public:
    explicit Client(lsp::Translate translate) : server(translate, "1.0.0") {}

    // The raw bytes, then what came back.
    std::vector<json> send_bytes(std::string_view bytes) {
        server.receive(bytes);
        return unframe(server.take_output());
    }
    std::vector<json> send(const json& message) {
        // By default dump throws on text that is no UTF-8; with replace such bytes go out as
        // U+FFFD, which the tests with random buffers need.
        return send_bytes(framed(message.dump(-1, ' ', false, json::error_handler_t::replace)));
    }
    std::vector<json> notify(const std::string& method, json params) {
        return send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }
    // The answer to a request; every notification before it goes to `notes`.
    json request(const std::string& method, json params) {
        int id = next_id++;
        std::vector<json> got = send(
            {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        for (json& m : got) {
            // The check with contains comes first because m["id"] on a non-const object would add
            // a null id to a notification.
            if (m.contains("id") && m["id"] == id) return m;
            notes.push_back(m);
        }
        ADD_FAILURE() << "no answer to " << method;
        return {};
    }
    json initialize(json capabilities = json::object(), json options = nullptr) {
        json params = {{"processId", nullptr},
                       {"rootUri", nullptr},
                       {"capabilities", std::move(capabilities)}};
        // Null options leave the member out altogether instead of sending it as null.
        if (!options.is_null()) params["initializationOptions"] = std::move(options);
        json answer = request("initialize", std::move(params));
        notify("initialized", json::object());
        return answer;
    }
    // The diagnostics published when `uri` is opened with `text`.
    json open(const std::string& uri, const std::string& text, int version = 1) {
        return published(
            notify("textDocument/didOpen",
                   {{"textDocument",
                     {{"uri", uri}, {"languageId", "tpd"}, {"version", version}, {"text", text}}}}),
            uri);
    }
    // The change carries no range, so the text replaces the whole document; tests of ranged
    // changes build the notification themselves.
    json change(const std::string& uri, const std::string& text, int version) {
        return published(notify("textDocument/didChange",
                                {{"textDocument", {{"uri", uri}, {"version", version}}},
                                 {"contentChanges", json::array({{{"text", text}}})}}),
                         uri);
    }
    json close(const std::string& uri) {
        return published(notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}), uri);
    }

    static json published(const std::vector<json>& messages, const std::string& uri) {
        // Answers have no method, so value falls back to an empty string and the params are not
        // touched.
        for (const json& m : messages)
            if (m.value("method", "") == "textDocument/publishDiagnostics" &&
                m["params"]["uri"] == uri)
                return m["params"];
        ADD_FAILURE() << "no diagnostics for " << uri;
        return {};
    }

    lsp::Server server;
    std::vector<json> notes;
    int next_id = 1;
};
