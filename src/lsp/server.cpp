#include "server.hpp"

#include "../base/numbers.hpp"
#include "../platform/keymap.hpp"
#include "../platform/layout_choice.hpp"
#include "key_preview.hpp"
#include "knowledge.hpp"
#include "positions.hpp"
#include "tokens.hpp"

#include "../platform/files.hpp"
#include "../stencil/format.hpp"
#include "../stencil/image.hpp"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <span>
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
constexpr int REQUEST_FAILED = -32803;

// A header without its blank line past this is no header; a message past
// this is refused and its bytes are passed over.
constexpr std::size_t HEADER_LIMIT = 8192;
constexpr std::size_t MESSAGE_LIMIT = std::size_t{64} << 20;
// No message of the protocol nests deeper than a dozen levels; a deeper one
// is refused while it is read, before a value that deep is built, copied or
// written back, each of which would recurse once a level.
constexpr int NESTING_LIMIT = 64;

// A published diagnostic that shows no finding of the translation.
constexpr std::size_t NOT_A_FINDING = ~std::size_t{0};

// The finding of a stencil without carriage returns, which the file on disk
// may contradict.
constexpr std::string_view NO_CARRIAGE_RETURN = "no-carriage-return";

// The protocol's kinds of completion items and symbols.
constexpr int COMPLETION_KEYWORD = 14;
constexpr int COMPLETION_CONSTANT = 21;
constexpr int SYMBOL_KEY = 20;

// Whether a file on disk has a carriage return, as of its size and time.
struct DiskLineEnds {
    bool known = false;
    std::uint64_t size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool carriage_return = false;
};

// The path a file: URI names ("file:///a%20b.tpd" is "/a b.tpd"); none for
// another scheme, such as an unsaved buffer's untitled:.
std::optional<std::string> file_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    uri.remove_prefix(scheme.size());
    std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    uri.remove_prefix(slash); // the host, empty or localhost
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

// Whether the file `uri` names has a carriage return on disk. An editor
// may hold a CR LF file as lines without their carriage returns (Emacs
// does) and send the text so: the file, not the text, says what the device
// will get. Read again only when its size or time changed.
bool carriage_return_on_disk(std::string_view uri, DiskLineEnds& disk) {
    std::optional<std::string> path = file_path(uri);
    struct stat status {};
    if (!path || ::stat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    auto size = static_cast<std::uint64_t>(status.st_size);
    if (disk.known && disk.size == size && disk.seconds == status.st_mtim.tv_sec &&
        disk.nanoseconds == status.st_mtim.tv_nsec)
        return disk.carriage_return;
    platform::FileRead file = platform::read_bounded_file(*path, MESSAGE_LIMIT);
    if (file.status != platform::FileRead::ok) return false;
    disk = {true, size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
            std::find(file.bytes.begin(), file.bytes.end(), '\r') != file.bytes.end()};
    return disk.carriage_return;
}

struct Document {
    std::string text;
    std::int64_t version = 0;
    // The one translation of this version of the text, with every element:
    // the diagnostics and every request are answered from it.
    stencil::Result result;
    // Its diagnostics as published, and for each the finding of `result`
    // it shows (none for the note on warnings not kept), for the code
    // actions, which name the diagnostics they fix.
    json published = json::array();
    std::vector<std::size_t> shown;
    // What the file the URI names held on disk when last looked at.
    DiskLineEnds disk;
    // What each definition of `result` plays, made when a hover or the
    // code lenses first need it.
    std::optional<std::vector<std::optional<stencil::KeyPreview>>> previews;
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
        base::Decimal n = base::read_decimal(value);
        // Digits alone, no sign, and few enough that no length wraps.
        if (value.empty() || value.size() > 12 || n.digits != value.size()) return std::nullopt;
        length = static_cast<std::size_t>(n.magnitude);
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

// The legend of the semantic tokens, in the order of TokenType.
const std::string SEMANTIC_TOKENS_TEXT = [] {
    json types = json::array();
    for (std::string_view name : token_type_names) types.push_back(std::string(name));
    return json{{"legend", {{"tokenTypes", types}, {"tokenModifiers", json::array()}}},
                {"full", true}}
        .dump();
}();
const char* const SEMANTIC_TOKENS = SEMANTIC_TOKENS_TEXT.c_str();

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
    // The layout: the editor's setting, --layout, and the keymap compiled
    // for the name in force (none where it did not compile).
    std::optional<std::string> editor_layout;
    std::optional<std::string> layout_option;
    std::optional<std::string> compiled_name;
    std::shared_ptr<const platform::Keymap> keymap;
    // Without a layout in force, the previews type on the US one, compiled
    // at the first preview. Without either (a build without layouts) the
    // previews name the keys.
    std::optional<std::shared_ptr<const platform::Keymap>> us_keymap;

    const stencil::Layout* layout() const { return keymap ? &keymap->layout() : nullptr; }

    // The layout named in a settings object, {"layout": "de"} or
    // {"tkldr": {"layout": "de"}}; null or "" takes it back (as ""). None
    // where the settings do not name it: Eglot sends its settings, {} by
    // default, on connecting, which must leave the initializationOptions'
    // layout in force.
    static std::optional<std::string> layout_setting(const json& settings) {
        if (!settings.is_object()) return std::nullopt;
        const json* holder = &settings;
        if (auto inner = settings.find("tkldr"); inner != settings.end() && inner->is_object())
            holder = &*inner;
        auto it = holder->find("layout");
        if (it == holder->end()) return std::nullopt;
        if (it->is_null()) return std::string();
        if (!it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }

    // Compiles the layout in force where it is not the one compiled;
    // whether it changed. A layout that does not compile is said to the
    // user, and text is read as without one.
    bool settle_layout() {
        std::optional<platform::LayoutChoice> choice =
            platform::layout_in_force(editor_layout, layout_option);
        std::optional<std::string> name;
        if (choice) name = choice->name;
        if (name == compiled_name) return false;
        compiled_name = name;
        keymap.reset();
        if (choice) {
            std::string error;
            keymap = platform::Keymap::compile(choice->name, error);
            if (!keymap)
                notify("window/showMessage",
                       {{"type", 1}, {"message", "tkldr: " + error + " (" + choice->from + ")"}});
        }
        return true;
    }

    stencil::TypedText typed() {
        std::shared_ptr<const platform::Keymap> map = keymap;
        if (!map) {
            if (!us_keymap) {
                std::string error;
                us_keymap =
                    std::shared_ptr<const platform::Keymap>(platform::Keymap::compile("us", error));
            }
            map = *us_keymap;
        }
        if (!map) return {};
        return stencil::remembering(
            [map](std::span<const std::pair<int, bool>> events) { return map->text_of(events); });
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

    // What the server answers, and what it announces for it in initialize.
    struct Answer {
        std::string_view method;
        json (State::*answer)(const json& params);
        const char* capability; // the capability's name, or null
        const char* announced;  // its value, as JSON text
    };
    static std::span<const Answer> answers();

    // What the server does on a notification from the client.
    struct Reaction {
        std::string_view method;
        void (State::*react)(json& params);
    };
    static std::span<const Reaction> reactions();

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
            return;
        }
        for (const Answer& a : answers())
            if (a.method == method) {
                respond(id, (this->*a.answer)(params));
                return;
            }
        throw Refusal{METHOD_NOT_FOUND, "no method " + method};
    }

    void notification(const std::string& method, json& params) {
        if (method == "exit") {
            exited = true;
            return;
        }
        if (!initialized || shut_down) return;
        // Every other notification ($/cancelRequest, initialized)
        // asks for nothing.
        for (const Reaction& r : reactions())
            if (r.method == method) {
                (this->*r.react)(params);
                return;
            }
    }

    void did_open(json& params) {
        json& item = member(params, "textDocument");
        const std::string& uri = string_member(item, "uri");
        std::string& text = string_member(item, "text");
        Document& document = documents[uri];
        // The buffer's text is taken, not copied: it may be megabytes.
        document.text = std::move(text);
        document.version = version_of(item);
        update(uri, document);
    }

    void did_change(json& params) {
        const std::string& uri = string_member(member(params, "textDocument"), "uri");
        auto it = documents.find(uri);
        if (it == documents.end()) return;
        json& changes = member(params, "contentChanges");
        if (!changes.is_array()) throw Refusal{INVALID_PARAMS, "contentChanges must be an array"};
        for (json& change : changes) apply(it->second, change);
        it->second.version = version_of(member(params, "textDocument"));
        update(uri, it->second);
    }

    // Saving changes no text, but may change the line ends on disk (after
    // :set ff=dos in Vim or C-x RET f in Emacs): the line-end warning is
    // looked at again.
    //
    // A buffer saved under a name it was not opened with (Emacs's C-x C-w,
    // Neovim's :saveas) gets its changes sent under that name from now on,
    // without an opening: its text, which comes with the save, opens it.
    void did_save(json& params) {
        const std::string& uri = string_member(member(params, "textDocument"), "uri");
        auto it = documents.find(uri);
        if (it == documents.end()) {
            auto text = params.find("text");
            if (text == params.end() || !text->is_string()) return;
            Document& document = documents[uri];
            document.text = std::move(text->get_ref<std::string&>());
            update(uri, document);
            return;
        }
        const auto& findings = it->second.result.diagnostics;
        if (std::any_of(findings.begin(), findings.end(),
                        [](const base::Diagnostic& d) { return d.rule == NO_CARRIAGE_RETURN; }))
            publish(uri, it->second);
    }

    // The editor's layout changed: every buffer is translated anew.
    void did_change_configuration(json& params) {
        auto settings = params.find("settings");
        if (settings == params.end()) return;
        std::optional<std::string> named = layout_setting(*settings);
        if (!named) return;
        editor_layout = std::move(named);
        if (settle_layout())
            for (auto& [uri, document] : documents) update(uri, document);
    }

    void did_close(json& params) {
        const std::string& uri = string_member(member(params, "textDocument"), "uri");
        if (documents.erase(uri))
            notify("textDocument/publishDiagnostics",
                   {{"uri", uri}, {"diagnostics", json::array()}});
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
        if (auto options = params.find("initializationOptions"); options != params.end())
            editor_layout = layout_setting(*options);
        initialized = true;
        // Changes come as the ranges they replace: a keystroke in a long
        // stencil is a short message, not the whole buffer again.
        settle_layout();
        json capabilities = {
            {"positionEncoding", encoding == Encoding::utf8 ? "utf-8" : "utf-16"},
            {"textDocumentSync",
             {{"openClose", true}, {"change", 2}, {"save", {{"includeText", true}}}}},
        };
        for (const Answer& a : answers())
            if (a.capability) capabilities[a.capability] = json::parse(a.announced);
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

    // A new version of the text: its one translation, and its diagnostics.
    void update(const std::string& uri, Document& document) {
        stencil::Options options;
        options.record_elements = true;
        options.layout = layout();
        // Every error of the buffer, not only the first: the reader goes on
        // behind each one.
        options.all_errors = true;
        document.result = translate(document.text, options);
        document.previews.reset();
        publish(uri, document);
    }

    const std::vector<std::optional<stencil::KeyPreview>>& previews(Document& document) {
        if (!document.previews)
            document.previews = definition_previews(document.result, layout(), typed());
        return *document.previews;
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

    void publish(const std::string& uri, Document& document) {
        const stencil::Result& result = document.result;
        json list = json::array();
        document.shown.clear();
        bool dropped = false;
        for (std::size_t i = 0; i < result.diagnostics.size(); ++i) {
            const base::Diagnostic& d = result.diagnostics[i];
            // A note goes with the finding before it, shown or not.
            if (d.severity == base::Severity::note && dropped) continue;
            dropped = d.rule == NO_CARRIAGE_RETURN && carriage_return_on_disk(uri, document.disk);
            if (dropped) continue;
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
            document.shown.push_back(i);
        }
        if (result.warnings_not_kept > 0) {
            list.push_back({{"range", range_json({0, 0}, {0, 0})},
                            {"severity", 3},
                            {"source", "tkldr"},
                            {"message", "more than 100 warnings; the rest are not shown"}});
            document.shown.push_back(NOT_A_FINDING);
        }
        document.published = list;
        notify("textDocument/publishDiagnostics",
               {{"uri", uri}, {"version", document.version}, {"diagnostics", std::move(list)}});
    }

    json text_edit(const Document& document, const base::Edit& edit) const {
        return {{"range", range_json(place_position(document.text, edit.begin, encoding),
                                     place_position(document.text, edit.end, encoding))},
                {"newText", edit.replacement}};
    }

    // What a fix does, in a few words: the text it writes over what.
    static std::string fix_title(const Document& document, const std::vector<base::Edit>& fixes) {
        if (fixes.size() != 1) return "Fix: " + std::to_string(fixes.size()) + " edits";
        const base::Edit& e = fixes.front();
        std::size_t begin = std::min<std::size_t>(e.begin.offset, document.text.size());
        std::size_t end = std::clamp<std::size_t>(e.end.offset, begin, document.text.size());
        std::string old =
            base::printable(std::string_view(document.text).substr(begin, end - begin));
        if (old.empty()) return "Insert " + base::printable(e.replacement);
        if (e.replacement.empty()) return "Remove " + old;
        return "Change " + old + " to " + base::printable(e.replacement);
    }

    // The stencil in its canonical form, as the one edit from the first line
    // that changes to the last, whole lines, so the cursor elsewhere stays.
    // The line ends are those of the text as the editor sent it: an editor
    // that holds a CR LF file as LF lines keeps them so. A stencil with an
    // error is refused, as --fmt refuses it. A range is formatted as the
    // whole stencil: the header, the definitions' starts and the blank lines
    // depend on more than a range.
    json formatting(const json& params) {
        Document& document = document_of(params);
        if (const base::Diagnostic* error = document.result.error())
            throw Refusal{REQUEST_FAILED, "the stencil is not formatted: it has an error on line " +
                                              std::to_string(error->place.line) + ": " +
                                              error->reason};
        stencil::Formatted formatted = stencil::format_stencil(document.text, layout());
        if (!formatted.ok) throw Refusal{REQUEST_FAILED, "the stencil is not formatted"};
        const std::string& before = document.text;
        const std::string& after = formatted.text;
        // Behind a line end in both texts: a CR LF is not cut in two.
        auto line_starts_at = [&](std::size_t a, std::size_t b) {
            auto ends = [](const std::string& t, std::size_t at) {
                return at == 0 || t[at - 1] == '\n' ||
                       (t[at - 1] == '\r' && (at == t.size() || t[at] != '\n'));
            };
            return ends(before, a) && ends(after, b);
        };
        std::size_t head =
            std::mismatch(before.begin(), before.end(), after.begin(), after.end()).first -
            before.begin();
        while (head > 0 && !line_starts_at(head, head)) --head;
        std::size_t tail = 0;
        while (tail < before.size() - head && tail < after.size() - head &&
               before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        while (tail > 0 && !line_starts_at(before.size() - tail, after.size() - tail)) --tail;
        if (head == before.size() && head == after.size()) return json::array();
        auto line_of = [&](std::size_t offset) {
            std::uint64_t line = 0;
            for (std::size_t i = 0; i < offset; ++i)
                if (before[i] == '\n' ||
                    (before[i] == '\r' && (i + 1 >= before.size() || before[i + 1] != '\n')))
                    ++line;
            return line;
        };
        Position from{line_of(head), 0};
        Position to{from.line + (line_of(before.size() - tail) - line_of(head)), 0};
        if (before.size() - tail == before.size() && !line_starts_at(before.size(), after.size())) {
            // The text ends inside its last line: the edit ends there.
            LineIndex lines(before);
            to = {lines.line_count() - 1,
                  code_units(lines.line_text(lines.line_count() - 1), encoding)};
        }
        return json::array({{{"range", range_json(from, to)},
                             {"newText", after.substr(head, after.size() - tail - head)}}});
    }

    // Whether the client names the diagnostic in the request's context, as
    // the editors do for those on the cursor's line. It is known by its
    // message and its lines: Neovim 0.7 sends the columns back in bytes
    // where it got them in UTF-16 units, which differ behind a character
    // that is no ASCII.
    static bool asked_for(const json& params, const json& diagnostic) {
        auto context = params.find("context");
        if (context == params.end() || !context->is_object()) return false;
        auto listed = context->find("diagnostics");
        if (listed == context->end() || !listed->is_array()) return false;
        auto lines = [](const json& d) {
            json found = json::array();
            auto range = d.find("range");
            for (const char* end : {"start", "end"}) {
                if (range == d.end() || !range->is_object()) return json();
                auto place = range->find(end);
                if (place == range->end() || !place->is_object()) return json();
                found.push_back(place->value("line", json()));
            }
            return found;
        };
        return std::any_of(listed->begin(), listed->end(), [&](const json& d) {
            return d.is_object() && d.value("message", json()) == diagnostic["message"] &&
                   lines(d) == lines(diagnostic);
        });
    }

    // Whether a finding's fix can go to the editor as text edits. One that
    // writes a carriage return cannot: the editors turn it into a line
    // break of the buffer's own kind (Neovim does), so the line-end fix
    // would add an empty line behind each line. Its message says how to
    // set the buffer's line ends instead.
    static bool offered_as_edit(const base::Diagnostic& d) {
        return !d.fixes.empty() &&
               std::none_of(d.fixes.begin(), d.fixes.end(), [](const base::Edit& e) {
                   return e.replacement.find('\r') != std::string::npos;
               });
    }

    // A quick fix for each diagnostic in the range that has one, the only
    // one it has, so it is the preferred one; then, for a kind of finding
    // with more than one fix in the text, one action for all of them.
    json code_actions(const json& params) {
        const std::string& uri = string_member(member(params, "textDocument"), "uri");
        Document& document = document_of(params);
        const json& range = member(params, "range");
        LineIndex lines(document.text);
        std::size_t from = lines.offset(position_member(range, "start"), encoding);
        std::size_t to = lines.offset(position_member(range, "end"), encoding);
        const auto& findings = document.result.diagnostics;
        json actions = json::array();
        std::vector<std::string> rules_done;
        for (std::size_t k = 0; k < document.shown.size(); ++k) {
            if (document.shown[k] == NOT_A_FINDING) continue;
            const base::Diagnostic& d = findings[document.shown[k]];
            if (!offered_as_edit(d)) continue;
            if ((d.place.offset > to || d.end.offset < from) &&
                !asked_for(params, document.published[k]))
                continue;
            json edits = json::array();
            for (const base::Edit& e : d.fixes) edits.push_back(text_edit(document, e));
            actions.push_back({{"title", fix_title(document, d.fixes)},
                               {"kind", "quickfix"},
                               {"diagnostics", json::array({document.published[k]})},
                               {"isPreferred", true},
                               {"edit", {{"changes", {{uri, std::move(edits)}}}}}});
            if (d.rule.empty() ||
                std::find(rules_done.begin(), rules_done.end(), d.rule) != rules_done.end())
                continue;
            rules_done.push_back(d.rule);
            json all = json::array();
            json fixed = json::array();
            for (std::size_t j = 0; j < document.shown.size(); ++j) {
                if (document.shown[j] == NOT_A_FINDING) continue;
                const base::Diagnostic& other = findings[document.shown[j]];
                if (other.rule != d.rule || !offered_as_edit(other)) continue;
                for (const base::Edit& e : other.fixes) all.push_back(text_edit(document, e));
                fixed.push_back(document.published[j]);
            }
            if (fixed.size() < 2) continue;
            actions.push_back({{"title", "Fix all " + std::to_string(fixed.size()) + " " + d.rule +
                                             " findings in the file"},
                               {"kind", "quickfix"},
                               {"diagnostics", std::move(fixed)},
                               {"edit", {{"changes", {{uri, std::move(all)}}}}}});
        }
        return actions;
    }

    // The element under a protocol position, or none between elements.
    const stencil::SourceElement* element_at(const Document& document, const json& params) const {
        LineIndex lines(document.text);
        std::size_t offset = lines.offset(position_member(params, "position"), encoding);
        const auto& elements = document.result.elements;
        auto after = std::upper_bound(
            elements.begin(), elements.end(), offset,
            [](std::size_t o, const stencil::SourceElement& e) { return o < e.begin.offset; });
        if (after == elements.begin()) return nullptr;
        const stencil::SourceElement& element = *(after - 1);
        return offset < element.end.offset ? &element : nullptr;
    }

    // The end of a definition's <n> token: the elements are in the order of
    // the text, so it is found by its offset.
    static base::StencilPlace token_end(const stencil::Result& result,
                                        const stencil::KeyDefinition& d) {
        auto it = std::lower_bound(
            result.elements.begin(), result.elements.end(), d.begin.offset,
            [](const stencil::SourceElement& e, std::uint64_t o) { return e.begin.offset < o; });
        for (; it != result.elements.end() && it->begin.offset == d.begin.offset; ++it)
            if (it->kind == stencil::SourceElement::Kind::key_number) return it->end;
        return d.begin;
    }

    json location(const std::string& uri, const Document& document,
                  const stencil::KeyDefinition& d) const {
        return {{"uri", uri},
                {"range", place_range(document.text, d.begin, token_end(document.result, d))}};
    }

    json hover(const json& params) {
        Document& document = document_of(params);
        const stencil::SourceElement* element = element_at(document, params);
        if (!element) return nullptr;
        std::string_view written =
            std::string_view(document.text)
                .substr(std::min<std::size_t>(element->begin.offset, document.text.size()),
                        element->end.offset - element->begin.offset);
        std::string text = hover_text(document.result, *element, written, layout());
        // Inside a definition, what the whole key plays.
        const auto& played = previews(document);
        for (std::size_t i = 0; i < document.result.definitions.size(); ++i) {
            const stencil::KeyDefinition& d = document.result.definitions[i];
            if (element->begin.offset < d.begin.offset || element->begin.offset >= d.end.offset)
                continue;
            if (i < played.size() && played[i])
                text +=
                    "\n\n---\n\n" + preview_markdown(*played[i], defined_again(document.result, i));
        }
        return {{"contents", {{"kind", "markdown"}, {"value", std::move(text)}}},
                {"range", place_range(document.text, element->begin, element->end)}};
    }

    // Above each definition, what it types and its size.
    json code_lenses(const json& params) {
        Document& document = document_of(params);
        const stencil::Result& result = document.result;
        const auto& played = previews(document);
        json list = json::array();
        for (std::size_t i = 0; i < result.definitions.size() && i < played.size(); ++i) {
            if (!played[i]) continue;
            const stencil::KeyDefinition& d = result.definitions[i];
            list.push_back({{"range", place_range(document.text, d.begin, d.begin)},
                            {"command", {{"title", lens_title(*played[i])}, {"command", ""}}}});
        }
        return list;
    }

    // The definitions of the key whose <n> is under the cursor, in the
    // order of the text, and which of them the cursor is on.
    std::vector<const stencil::KeyDefinition*> same_key(const Document& document,
                                                        const json& params,
                                                        const stencil::KeyDefinition** here) const {
        std::vector<const stencil::KeyDefinition*> list;
        const stencil::SourceElement* element = element_at(document, params);
        if (!element || element->kind != stencil::SourceElement::Kind::key_number) return list;
        for (const stencil::KeyDefinition& d : document.result.definitions) {
            if (d.key != element->value) continue;
            list.push_back(&d);
            if (d.begin.offset == element->begin.offset) *here = &d;
        }
        return list;
    }

    // From a key defined again to its definition before: the one the
    // redefinition warning's note names.
    json definition(const json& params) {
        const std::string& uri = string_member(member(params, "textDocument"), "uri");
        Document& document = document_of(params);
        const stencil::KeyDefinition* here = nullptr;
        auto list = same_key(document, params, &here);
        const stencil::KeyDefinition* before = nullptr;
        for (const stencil::KeyDefinition* d : list) {
            if (d == here) break;
            before = d;
        }
        if (!before) return here ? location(uri, document, *here) : json(nullptr);
        return location(uri, document, *before);
    }

    json references(const json& params) {
        const std::string& uri = string_member(member(params, "textDocument"), "uri");
        Document& document = document_of(params);
        const stencil::KeyDefinition* here = nullptr;
        json list = json::array();
        for (const stencil::KeyDefinition* d : same_key(document, params, &here))
            list.push_back(location(uri, document, *d));
        return list;
    }

    // One range for each key definition, from its <n> line to the line
    // before the next definition.
    json folding_ranges(const json& params) {
        Document& document = document_of(params);
        json list = json::array();
        for (const stencil::KeyDefinition& d : document.result.definitions) {
            std::uint64_t first = d.begin.line - 1;
            std::uint64_t last = d.end.line == 0 ? first : d.end.line - 1;
            if (d.end.column == 1 && last > first) --last;
            list.push_back({{"startLine", first}, {"endLine", last}, {"kind", "region"}});
        }
        return list;
    }

    json semantic_tokens(const json& params) {
        Document& document = document_of(params);
        std::vector<Token> found = tokens(document.text, document.result, encoding);
        // Each token as five numbers, its place relative to the one before.
        json data = json::array();
        std::uint64_t line = 0, character = 0;
        for (const Token& t : found) {
            std::uint64_t delta_line = t.line - line;
            std::uint64_t delta_character = delta_line ? t.character : t.character - character;
            for (std::uint64_t n :
                 {delta_line, delta_character, t.length, std::uint64_t(t.type), std::uint64_t{0}})
                data.push_back(n);
            line = t.line;
            character = t.character;
        }
        return {{"data", std::move(data)}};
    }

    // Behind each <n>: the bytes its definition takes; at the end of the
    // text: the room left in the image.
    json inlay_hints(const json& params) {
        Document& document = document_of(params);
        const stencil::Result& result = document.result;
        const json& range = member(params, "range");
        std::uint64_t first = position_member(range, "start").line;
        std::uint64_t last = position_member(range, "end").line;
        json list = json::array();
        for (const stencil::KeyDefinition& d : result.definitions) {
            if (d.begin.line - 1 < first || d.begin.line - 1 > last) continue;
            std::uint32_t size = definition_size(result, d);
            list.push_back({{"position", to_json(place_position(document.text, token_end(result, d),
                                                                encoding))},
                            {"label", std::to_string(size) + (size == 1 ? " byte" : " bytes")},
                            {"paddingLeft", true}});
        }
        if (result.status == base::STATUS_SUCCESS && !result.definitions.empty()) {
            LineIndex lines(document.text);
            std::uint64_t end_line = lines.line_count() - 1;
            if (end_line >= first && end_line <= last) {
                std::size_t room = result.image.size() < stencil::IMAGE_CAPACITY
                                       ? stencil::IMAGE_CAPACITY - result.image.size()
                                       : 0;
                list.push_back(
                    {{"position",
                      to_json({end_line, code_units(lines.line_text(end_line), encoding)})},
                     {"label", std::to_string(room) + " bytes of room left"},
                     {"paddingLeft", true}});
            }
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
        const stencil::Result& result = document.result;
        json list = json::array();
        for (const stencil::KeyDefinition& d : result.definitions) {
            std::uint32_t size = definition_size(result, d);
            json range = place_range(document.text, d.begin, d.end);
            json selection = place_range(document.text, d.begin, token_end(result, d));
            list.push_back({{"name", "key " + std::to_string(d.key)},
                            {"detail", std::to_string(size) + (size == 1 ? " byte" : " bytes")},
                            {"kind", SYMBOL_KEY},
                            {"range", std::move(range)},
                            {"selectionRange", std::move(selection)}});
        }
        return list;
    }
};

std::span<const Server::State::Answer> Server::State::answers() {
    static const Answer table[] = {
        {"textDocument/hover", &State::hover, "hoverProvider", "true"},
        {"textDocument/completion", &State::completion, "completionProvider",
         R"({"triggerCharacters":["<"],"resolveProvider":false})"},
        {"textDocument/documentSymbol", &State::symbols, "documentSymbolProvider", "true"},
        {"textDocument/codeLens", &State::code_lenses, "codeLensProvider",
         R"({"resolveProvider":false})"},
        {"textDocument/definition", &State::definition, "definitionProvider", "true"},
        {"textDocument/references", &State::references, "referencesProvider", "true"},
        {"textDocument/foldingRange", &State::folding_ranges, "foldingRangeProvider", "true"},
        {"textDocument/semanticTokens/full", &State::semantic_tokens, "semanticTokensProvider",
         SEMANTIC_TOKENS},
        {"textDocument/inlayHint", &State::inlay_hints, "inlayHintProvider", "true"},
        {"textDocument/formatting", &State::formatting, "documentFormattingProvider", "true"},
        {"textDocument/rangeFormatting", &State::formatting, "documentRangeFormattingProvider",
         "true"},
        {"textDocument/codeAction", &State::code_actions, "codeActionProvider",
         R"({"codeActionKinds":["quickfix"]})"},
    };
    return table;
}

std::span<const Server::State::Reaction> Server::State::reactions() {
    static const Reaction table[] = {
        {"textDocument/didOpen", &State::did_open},
        {"textDocument/didChange", &State::did_change},
        {"textDocument/didClose", &State::did_close},
        {"textDocument/didSave", &State::did_save},
        {"workspace/didChangeConfiguration", &State::did_change_configuration},
    };
    return table;
}

Server::Server(Translate translate, std::string version, std::optional<std::string> layout_option)
    : state_(std::make_unique<State>()) {
    state_->translate = translate;
    state_->version = std::move(version);
    state_->layout_option = std::move(layout_option);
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
