#include "server.hpp"

#include "../platform/keymap.hpp"
#include "key_preview.hpp"
#include "knowledge.hpp"
#include "positions.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

namespace lsp {

using json = nlohmann::json;

namespace {

// JSON-RPC's and the protocol's error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int INTERNAL_ERROR = -32603;
constexpr int SERVER_NOT_INITIALIZED = -32002;

// A header without its blank line past this is no header; a message past
// this is refused and its bytes are passed over.
constexpr std::size_t HEADER_LIMIT = 8192;
constexpr std::size_t MESSAGE_LIMIT = std::size_t{64} << 20;
// No message of the protocol nests deeper than a dozen levels; a deeper one
// is refused while it is read, before a value that deep is built, copied or
// written back, each of which would recurse once a level.
constexpr int NESTING_LIMIT = 64;

// The protocol's kinds of completion items and symbols.
constexpr int COMPLETION_KEYWORD = 14;
constexpr int COMPLETION_CONSTANT = 21;
constexpr int SYMBOL_KEY = 20;

struct Document {
    std::string text;
    std::int64_t version = 0;
    // The translation with every element, made when a hover or the symbols
    // first need it after a change.
    std::optional<stencil::Result> detailed;
    // What each definition of `detailed` plays, made with it.
    std::vector<std::optional<stencil::KeyPreview>> previews;
};

// A request that cannot be answered: its code and message go back.
struct Refusal {
    int code;
    std::string message;
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The length a header gives, or none for a header without a valid one.
std::optional<std::size_t> content_length(std::string_view header) {
    std::optional<std::size_t> length;
    while (!header.empty()) {
        std::size_t end = header.find("\r\n");
        std::string_view line = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 2);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        if (!equal_ignoring_case(line.substr(0, colon), "Content-Length")) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (value.empty() || value.size() > 12) return std::nullopt;
        std::size_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        length = n;
    }
    return length;
}

template <typename Json> Json& member(Json& object, const char* name) {
    if (!object.is_object()) throw Refusal{INVALID_PARAMS, "the params must be an object"};
    auto it = object.find(name);
    if (it == object.end()) throw Refusal{INVALID_PARAMS, std::string("missing ") + name};
    return *it;
}

template <typename Json> auto& string_member(Json& object, const char* name) {
    auto& value = member(object, name);
    if (!value.is_string()) throw Refusal{INVALID_PARAMS, std::string(name) + " must be a string"};
    return value.template get_ref<
        std::conditional_t<std::is_const_v<Json>, const std::string&, std::string&>>();
}

std::uint64_t count_member(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_number_unsigned() &&
        !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
        throw Refusal{INVALID_PARAMS, std::string(name) + " must be a number from 0"};
    return value.get<std::uint64_t>();
}

Position position_member(const json& object, const char* name) {
    const json& value = member(object, name);
    return {count_member(value, "line"), count_member(value, "character")};
}

json to_json(const Position& p) {
    return {{"line", p.line}, {"character", p.character}};
}

json range_json(const Position& begin, const Position& end) {
    return {{"start", to_json(begin)}, {"end", to_json(end)}};
}

} // namespace

struct Server::State {
    Translate translate;
    std::string version;
    std::string input;
    std::size_t skip = 0;                   // bytes of a refused message still to pass over
    std::optional<std::size_t> body_length; // of the message whose header was read
    std::string output;
    bool initialized = false;
    bool shut_down = false;
    bool exited = false;
    Encoding encoding = Encoding::utf16;
    std::map<std::string, Document> documents;
    // The layout's keymap, compiled once for as long as the server runs: at
    // the first preview. Without one (a build without layouts) the previews
    // name the keys.
    std::optional<std::shared_ptr<const platform::Keymap>> keymap;

    stencil::TypedText typed() {
        if (!keymap) {
            std::string error;
            keymap =
                std::shared_ptr<const platform::Keymap>(platform::Keymap::compile("us", error));
        }
        if (!*keymap) return {};
        return stencil::remembering([map = *keymap](std::span<const std::pair<int, bool>> events) {
            return map->text_of(events);
        });
    }

    void send(const json& message) {
        std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
        output += "Content-Length: ";
        output += std::to_string(body.size());
        output += "\r\n\r\n";
        output += body;
    }

    void respond(const json& id, json result) {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
    }

    void refuse(const json& id, int code, std::string_view message) {
        send({{"jsonrpc", "2.0"},
              {"id", id},
              {"error", {{"code", code}, {"message", std::string(message)}}}});
    }

    void notify(const char* method, json params) {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }

    void frame() {
        while (!exited) {
            if (skip) {
                std::size_t n = std::min(skip, input.size());
                input.erase(0, n);
                skip -= n;
                if (skip) return;
            }
            if (!body_length) {
                std::size_t end = input.find("\r\n\r\n");
                if (end == std::string::npos) {
                    if (input.size() > HEADER_LIMIT) {
                        input.clear();
                        refuse(nullptr, PARSE_ERROR, "a message header without its end");
                    }
                    return;
                }
                std::optional<std::size_t> length =
                    content_length(std::string_view(input).substr(0, end));
                input.erase(0, end + 4);
                if (!length) {
                    refuse(nullptr, PARSE_ERROR, "a message header without a valid Content-Length");
                    continue;
                }
                if (*length > MESSAGE_LIMIT) {
                    skip = *length;
                    refuse(nullptr, INVALID_REQUEST, "a message longer than 64 MiB");
                    continue;
                }
                body_length = *length;
                input.reserve(*length);
            }
            // The body is found by its length alone, so a long one is not
            // searched again with every piece that comes.
            if (input.size() < *body_length) return;
            std::string body;
            if (input.size() == *body_length) {
                body.swap(input);
            } else {
                body = input.substr(0, *body_length);
                input.erase(0, *body_length);
            }
            body_length.reset();
            dispatch(body);
        }
    }

    void dispatch(std::string_view body) {
        if (exited) return;
        bool too_deep = false;
        json message = json::parse(
            body,
            [&too_deep](int depth, json::parse_event_t, json&) {
                if (depth <= NESTING_LIMIT) return true;
                too_deep = true;
                return false;
            },
            false);
        if (message.is_discarded()) {
            refuse(nullptr, PARSE_ERROR, "the message is no valid JSON");
            return;
        }
        if (too_deep) {
            refuse(nullptr, INVALID_REQUEST,
                   "the message nests deeper than " + std::to_string(NESTING_LIMIT) + " levels");
            return;
        }
        if (!message.is_object()) {
            refuse(nullptr, INVALID_REQUEST, "a message must be a JSON object");
            return;
        }
        auto id_it = message.find("id");
        bool has_id = id_it != message.end();
        // The type first: only a scalar id is copied into the answer.
        if (has_id && !id_it->is_string() && !id_it->is_number_integer() && !id_it->is_null()) {
            refuse(nullptr, INVALID_REQUEST, "the id must be a number or a string");
            return;
        }
        json id = has_id ? *id_it : json(nullptr);
        auto version_it = message.find("jsonrpc");
        if (version_it == message.end() || *version_it != "2.0") {
            refuse(id, INVALID_REQUEST, "the message is no JSON-RPC 2.0");
            return;
        }
        auto method_it = message.find("method");
        if (method_it == message.end()) {
            // An answer of the client: the server asks nothing.
            if (has_id && (message.contains("result") || message.contains("error"))) return;
            refuse(id, INVALID_REQUEST, "a message without a method");
            return;
        }
        if (!method_it->is_string()) {
            refuse(id, INVALID_REQUEST, "the method must be a string");
            return;
        }
        const std::string& method = method_it->get_ref<const std::string&>();
        json no_params = json::object();
        auto params_it = message.find("params");
        json& params = params_it == message.end() ? no_params : *params_it;
        try {
            if (has_id)
                request(id, method, params);
            else
                notification(method, params);
        } catch (const Refusal& refusal) {
            if (has_id) refuse(id, refusal.code, refusal.message);
        } catch (const json::exception& e) {
            if (has_id) refuse(id, INVALID_PARAMS, e.what());
        } catch (const std::exception& e) {
            if (has_id) refuse(id, INTERNAL_ERROR, e.what());
        }
    }

    void request(const json& id, const std::string& method, const json& params) {
        if (method == "initialize") {
            if (initialized) throw Refusal{INVALID_REQUEST, "initialize came twice"};
            initialize(id, params);
            return;
        }
        if (!initialized) throw Refusal{SERVER_NOT_INITIALIZED, "initialize must come first"};
        if (shut_down) throw Refusal{INVALID_REQUEST, "the server is shut down"};
        if (method == "shutdown") {
            shut_down = true;
            respond(id, nullptr);
        } else if (method == "textDocument/hover") {
            respond(id, hover(params));
        } else if (method == "textDocument/completion") {
            respond(id, completion(params));
        } else if (method == "textDocument/documentSymbol") {
            respond(id, symbols(params));
        } else if (method == "textDocument/codeLens") {
            respond(id, code_lenses(params));
        } else {
            throw Refusal{METHOD_NOT_FOUND, "no method " + method};
        }
    }

    void notification(const std::string& method, json& params) {
        if (method == "exit") {
            exited = true;
            return;
        }
        if (!initialized || shut_down) return;
        if (method == "textDocument/didOpen") {
            json& item = member(params, "textDocument");
            const std::string& uri = string_member(item, "uri");
            std::string& text = string_member(item, "text");
            Document& document = documents[uri];
            // The buffer's text is taken, not copied: it may be megabytes.
            document = Document{std::move(text), version_of(item), std::nullopt, {}};
            publish(uri, document);
        } else if (method == "textDocument/didChange") {
            const std::string& uri = string_member(member(params, "textDocument"), "uri");
            auto it = documents.find(uri);
            if (it == documents.end()) return;
            json& changes = member(params, "contentChanges");
            if (!changes.is_array())
                throw Refusal{INVALID_PARAMS, "contentChanges must be an array"};
            for (json& change : changes) apply(it->second, change);
            it->second.version = version_of(member(params, "textDocument"));
            it->second.detailed.reset();
            publish(uri, it->second);
        } else if (method == "textDocument/didClose") {
            const std::string& uri = string_member(member(params, "textDocument"), "uri");
            if (documents.erase(uri))
                notify("textDocument/publishDiagnostics",
                       {{"uri", uri}, {"diagnostics", json::array()}});
        }
        // Every other notification ($/cancelRequest, initialized, didSave,
        // configuration) asks for nothing.
    }

    static std::int64_t version_of(const json& item) {
        auto it = item.find("version");
        return it != item.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    }

    void initialize(const json& id, const json& params) {
        if (!params.is_object()) throw Refusal{INVALID_PARAMS, "the params must be an object"};
        encoding = Encoding::utf16;
        const json* offered = nullptr;
        if (auto caps = params.find("capabilities"); caps != params.end() && caps->is_object())
            if (auto general = caps->find("general");
                general != caps->end() && general->is_object())
                if (auto encodings = general->find("positionEncodings");
                    encodings != general->end() && encodings->is_array())
                    offered = &*encodings;
        if (offered)
            for (const json& e : *offered)
                if (e == "utf-8") encoding = Encoding::utf8;
        initialized = true;
        json capabilities = {
            {"positionEncoding", encoding == Encoding::utf8 ? "utf-8" : "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", 1}}},
            {"hoverProvider", true},
            {"completionProvider", {{"triggerCharacters", {"<"}}, {"resolveProvider", false}}},
            {"documentSymbolProvider", true},
            {"codeLensProvider", {{"resolveProvider", false}}},
        };
        json info = {{"name", "tkldr"}};
        if (!version.empty()) info["version"] = version;
        respond(id, {{"capabilities", std::move(capabilities)}, {"serverInfo", std::move(info)}});
    }

    void apply(Document& document, json& change) {
        std::string& text = string_member(change, "text");
        auto range = change.find("range");
        if (range == change.end()) {
            document.text = std::move(text);
            return;
        }
        // A client that sends pieces though the whole buffer was asked for.
        LineIndex lines(document.text);
        std::size_t begin = lines.offset(position_member(*range, "start"), encoding);
        std::size_t end = lines.offset(position_member(*range, "end"), encoding);
        if (end < begin) std::swap(begin, end);
        document.text.replace(begin, end - begin, text);
    }

    Document& document_of(const json& params) {
        const std::string& uri = string_member(member(params, "textDocument"), "uri");
        auto it = documents.find(uri);
        if (it == documents.end()) throw Refusal{INVALID_PARAMS, "no open document " + uri};
        return it->second;
    }

    const stencil::Result& detailed(Document& document) {
        if (!document.detailed) {
            stencil::Options options;
            options.record_elements = true;
            document.detailed = translate(document.text, options);
            document.previews = definition_previews(*document.detailed, typed());
        }
        return *document.detailed;
    }

    json place_range(std::string_view text, const base::StencilPlace& begin,
                     base::StencilPlace end) const {
        if (end.line < begin.line || (end.line == begin.line && end.column <= begin.column)) {
            // An empty range shows nowhere: the byte at the place, where
            // its line has one.
            end = begin;
            if (begin.offset < text.size() && text[begin.offset] != '\r' &&
                text[begin.offset] != '\n') {
                ++end.column;
                ++end.offset;
            }
        }
        return range_json(place_position(text, begin, encoding),
                          place_position(text, end, encoding));
    }

    void publish(const std::string& uri, const Document& document) {
        stencil::Options options;
        options.all_errors = true;
        stencil::Result result = translate(document.text, options);
        json list = json::array();
        for (const base::Diagnostic& d : result.diagnostics) {
            json range = place_range(document.text, d.place, d.end);
            if (d.severity == base::Severity::note && !list.empty()) {
                list.back()["relatedInformation"].push_back(
                    {{"location", {{"uri", uri}, {"range", std::move(range)}}},
                     {"message", d.reason}});
                continue;
            }
            int severity = d.severity == base::Severity::error     ? 1
                           : d.severity == base::Severity::warning ? 2
                                                                   : 3;
            json item = {{"range", std::move(range)},
                         {"severity", severity},
                         {"source", "tkldr"},
                         {"message", d.reason}};
            if (!d.rule.empty()) item["code"] = d.rule;
            list.push_back(std::move(item));
        }
        if (result.warnings_not_kept > 0)
            list.push_back({{"range", range_json({0, 0}, {0, 0})},
                            {"severity", 3},
                            {"source", "tkldr"},
                            {"message", "more than 100 warnings; the rest are not shown"}});
        notify("textDocument/publishDiagnostics",
               {{"uri", uri}, {"version", document.version}, {"diagnostics", std::move(list)}});
    }

    json hover(const json& params) {
        Document& document = document_of(params);
        LineIndex lines(document.text);
        std::size_t offset = lines.offset(position_member(params, "position"), encoding);
        const stencil::Result& result = detailed(document);
        const auto& elements = result.elements;
        auto after = std::upper_bound(
            elements.begin(), elements.end(), offset,
            [](std::size_t o, const stencil::SourceElement& e) { return o < e.begin.offset; });
        if (after == elements.begin()) return nullptr;
        const stencil::SourceElement& element = *(after - 1);
        if (offset >= element.end.offset) return nullptr;
        std::string_view written =
            std::string_view(document.text)
                .substr(std::min<std::size_t>(element.begin.offset, document.text.size()),
                        element.end.offset - element.begin.offset);
        std::string text = hover_text(result, element, written);
        // Inside a definition, what the whole key plays.
        for (std::size_t i = 0; i < result.definitions.size(); ++i) {
            const stencil::KeyDefinition& d = result.definitions[i];
            if (offset < d.begin.offset || offset >= d.end.offset) continue;
            if (i < document.previews.size() && document.previews[i])
                text += "\n\n---\n\n" + preview_markdown(*document.previews[i]);
        }
        return {{"contents", {{"kind", "markdown"}, {"value", std::move(text)}}},
                {"range", place_range(document.text, element.begin, element.end)}};
    }

    // Above each definition, what it types and its size.
    json code_lenses(const json& params) {
        Document& document = document_of(params);
        const stencil::Result& result = detailed(document);
        json list = json::array();
        for (std::size_t i = 0; i < result.definitions.size() && i < document.previews.size();
             ++i) {
            if (!document.previews[i]) continue;
            const stencil::KeyDefinition& d = result.definitions[i];
            list.push_back(
                {{"range", place_range(document.text, d.begin, d.begin)},
                 {"command", {{"title", lens_title(*document.previews[i])}, {"command", ""}}}});
        }
        return list;
    }

    json completion(const json& params) {
        Document& document = document_of(params);
        LineIndex lines(document.text);
        Position cursor = position_member(params, "position");
        std::size_t offset = lines.offset(cursor, encoding);
        std::size_t line_start = lines.offset({cursor.line, 0}, encoding);
        std::string_view before =
            std::string_view(document.text).substr(line_start, offset - line_start);
        std::size_t open = before.find_last_of("<>");
        json items = json::array();
        if (open == std::string_view::npos || before[open] != '<') return items;
        std::string prefix(before.substr(open + 1));
        for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        bool closed = offset < document.text.size() && document.text[offset] == '>';
        Position start{cursor.line, code_units(before.substr(0, open + 1), encoding)};
        // The cursor as it stands in the line, should the client's be past its end.
        Position end{cursor.line, code_units(before, encoding)};
        for (const CompletionEntry& entry : completion_entries()) {
            std::string insert = entry.insert;
            if (closed && !insert.empty() && insert.back() == '>') insert.pop_back();
            bool matches = entry.label.compare(0, prefix.size(), prefix) == 0;
            items.push_back(
                {{"label", entry.label},
                 {"kind", entry.control ? COMPLETION_KEYWORD : COMPLETION_CONSTANT},
                 {"detail", entry.detail},
                 {"filterText", entry.label},
                 {"sortText", (matches ? "0" : "1") + entry.label},
                 {"textEdit", {{"range", range_json(start, end)}, {"newText", insert}}}});
        }
        return items;
    }

    json symbols(const json& params) {
        Document& document = document_of(params);
        LineIndex lines(document.text);
        const stencil::Result& result = detailed(document);
        json list = json::array();
        for (const stencil::KeyDefinition& d : result.definitions) {
            base::StencilPlace token_end = d.begin;
            for (const stencil::SourceElement& e : result.elements)
                if (e.kind == stencil::SourceElement::Kind::key_number &&
                    e.begin.offset == d.begin.offset) {
                    token_end = e.end;
                    break;
                }
            std::uint32_t size = definition_size(result, d);
            json range = place_range(document.text, d.begin, d.end);
            json selection = place_range(document.text, d.begin, token_end);
            list.push_back({{"name", "key " + std::to_string(d.key)},
                            {"detail", std::to_string(size) + (size == 1 ? " byte" : " bytes")},
                            {"kind", SYMBOL_KEY},
                            {"range", std::move(range)},
                            {"selectionRange", std::move(selection)}});
        }
        return list;
    }
};

Server::Server(Translate translate, std::string version) : state_(std::make_unique<State>()) {
    state_->translate = translate;
    state_->version = std::move(version);
}

Server::~Server() = default;
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;

void Server::receive(std::string_view bytes) {
    if (state_->exited) return;
    state_->input.append(bytes);
    state_->frame();
}

void Server::handle(std::string_view body) {
    state_->dispatch(body);
}

std::string Server::take_output() {
    return std::exchange(state_->output, {});
}

bool Server::exited() const {
    return state_->exited;
}
bool Server::shut_down() const {
    return state_->shut_down;
}
int Server::exit_status() const {
    return state_->shut_down ? 0 : 1;
}

} // namespace lsp
