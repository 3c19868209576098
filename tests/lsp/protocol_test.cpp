// The server's side of the protocol: framing, refusals, positions, the
// life of a document and of the server. A stand-in translation puts its
// findings on marked places, so these tests do not hang on the stencil rules.
#include "lsp_client.hpp"

#include "lsp/positions.hpp"

#include <random>

namespace {

base::StencilPlace place_at(std::string_view text, std::size_t offset) {
    base::StencilPlace place{1, 1, 0};
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < offset && text[i + 1] == '\n') ++i;
            ++place.line;
            place.column = 1;
        } else {
            ++place.column;
        }
    }
    place.offset = offset;
    return place;
}

// An error on the first "<FOO>"; a warning on each "W!" and a note on each
// "N!" behind it.
stencil::Result marked_places(std::string_view text, const stencil::Options&) {
    stencil::Result result;
    auto add = [&](base::Severity severity, std::size_t at, std::size_t length, const char* rule,
                   const char* reason) {
        base::Diagnostic d;
        d.severity = severity;
        d.place = place_at(text, at);
        d.end = place_at(text, at + length);
        d.rule = rule;
        d.reason = reason;
        result.diagnostics.push_back(d);
    };
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text.compare(i, 2, "W!") == 0)
            add(base::Severity::warning, i, 2, "marked", "a warning");
        if (text.compare(i, 2, "N!") == 0) add(base::Severity::note, i, 2, "marked", "its note");
    }
    if (std::size_t at = text.find("<FOO>"); at != std::string_view::npos) {
        add(base::Severity::error, at, 5, "unknown-key-name", "unknown key name 'FOO'");
        result.status = base::STATUS_LINE_ERROR;
    }
    return result;
}

// A message whose `member` is an array nested `depth` levels deep.
std::string nested(const char* member, std::size_t depth) {
    return framed(std::string(R"({"jsonrpc":"2.0",")") + member + "\":" + std::string(depth, '[') +
                  std::string(depth, ']') + R"(,"method":"x"})");
}

json range(int line, int begin, int end) {
    return {{"start", {{"line", line}, {"character", begin}}},
            {"end", {{"line", line}, {"character", end}}}};
}

TEST(LspFraming, MessagesCutAnywhereOrSentTogetherAreEachAnswered) {
    Client client(marked_places);
    std::string init =
        framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})");
    std::vector<json> got;
    for (char c : init)
        for (json& m : client.send_bytes(std::string_view(&c, 1))) got.push_back(m);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["id"], 1);
    EXPECT_EQ(got[0]["result"]["capabilities"]["positionEncoding"], "utf-16");
    EXPECT_EQ(got[0]["result"]["capabilities"]["textDocumentSync"]["change"], 2);
    EXPECT_EQ(got[0]["result"]["serverInfo"]["name"], "tkldr");

    // Two in one piece, the second with a lower-case name and a content type.
    std::string second = R"({"jsonrpc":"2.0","id":2,"method":"x"})";
    std::string two = framed(R"({"jsonrpc":"2.0","id":"a","method":"nosuch"})") +
                      "content-length: " + std::to_string(second.size()) +
                      "\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" +
                      second;
    got = client.send_bytes(two);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["id"], "a");
    EXPECT_EQ(got[0]["error"]["code"], -32601);
    EXPECT_EQ(got[1]["id"], 2);
}

TEST(LspFraming, BadMessagesGetTheirErrorAndTheServerGoesOn) {
    struct Case {
        std::string bytes;
        int code;
        json id;
    };
    const Case cases[] = {
        {framed("{not json"), -32700, nullptr},
        {framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"text":"\xff"}})"),
         -32700, nullptr},
        {"Content-Type: text/plain\r\n\r\n", -32700, nullptr},
        {"Content-Length: 12x\r\n\r\n", -32700, nullptr},
        {framed("[1,2]"), -32600, nullptr},
        {framed(R"({"jsonrpc":"2.0","id":{"a":1},"method":"shutdown"})"), -32600, nullptr},
        {framed(R"({"jsonrpc":"1.0","id":7,"method":"shutdown"})"), -32600, 7},
        {framed(R"({"jsonrpc":"2.0","id":8})"), -32600, 8},
        {framed(R"({"jsonrpc":"2.0","id":9,"method":17})"), -32600, 9},
        {framed(R"({"jsonrpc":"2.0","id":10,"method":"textDocument/typeDefinition","params":{}})"),
         -32601, 10},
        {framed(
             R"({"jsonrpc":"2.0","id":11,"method":"textDocument/hover","params":{"position":3}})"),
         -32602, 11},
        {framed(R"({"jsonrpc":"2.0","id":12,"method":"textDocument/hover","params":{
           "textDocument":{"uri":"untitled:none"},"position":{"line":0,"character":0}}})"),
         -32602, 12},
        {framed(R"({"jsonrpc":"2.0","id":13,"method":"initialize","params":{}})"), -32600, 13},
        // Nesting this deep once overflowed the stack while the id was copied.
        {nested("id", 200000), -32600, nullptr},
        {nested("params", 65), -32600, nullptr},
    };
    Client client(marked_places);
    client.initialize();
    for (const Case& c : cases) {
        std::vector<json> got = client.send_bytes(c.bytes);
        ASSERT_EQ(got.size(), 1u) << c.bytes;
        EXPECT_EQ(got[0]["error"]["code"], c.code) << c.bytes;
        EXPECT_EQ(got[0]["id"], c.id) << c.bytes;
        // Still serving: a document opened now gets its diagnostics.
        EXPECT_EQ(client.open("untitled:1", "<FOO>")["diagnostics"].size(), 1u);
    }
    // A notification that fails gets no answer; an answer of the client neither.
    EXPECT_TRUE(
        client.send_bytes(framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen"})")).empty());
    EXPECT_TRUE(client.send_bytes(framed(R"({"jsonrpc":"2.0","id":5,"result":null})")).empty());
}

TEST(LspFraming, RequestsBeforeInitializeAreRefused) {
    Client client(marked_places);
    json answer = client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", "x"}}}});
    EXPECT_EQ(answer["error"]["code"], -32002);
    EXPECT_EQ(client.initialize()["id"], 2);
}

TEST(LspPositions, ColumnsCountUtf16UnitsOrBytesAsAgreed) {
    // <1><REM é😀><FOO>: é is two bytes and one unit, 😀 four bytes and two units.
    const std::string text = "<0>\r\n<DELAY=0>\r\n<1><REM \xc3\xa9\xf0\x9f\x98\x80><FOO>";
    {
        Client client(marked_places);
        client.initialize();
        json d = client.open("untitled:u16", text)["diagnostics"];
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0]["range"], range(2, 12, 17));
    }
    {
        Client client(marked_places);
        json answer =
            client.initialize({{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}});
        EXPECT_EQ(answer["result"]["capabilities"]["positionEncoding"], "utf-8");
        json d = client.open("untitled:u8", text)["diagnostics"];
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0]["range"], range(2, 15, 20));
    }
}

TEST(LspPositions, LineEndsOfEveryKindAndBytesThatAreNoUtf8) {
    const std::string text = "a\r\nb\rc\nd\n\xff\xe2\x82<FOO>";
    lsp::LineIndex lines(text);
    EXPECT_EQ(lines.line_count(), 5u);
    EXPECT_EQ(lines.line_text(4), "\xff\xe2\x82<FOO>");
    // A broken sequence counts one unit a byte, as an editor shows it.
    base::StencilPlace foo{5, 4, 12};
    EXPECT_EQ(lines.position(foo, lsp::Encoding::utf16).character, 3u);
    EXPECT_EQ(lines.offset({4, 3}, lsp::Encoding::utf16), 12u);
    // Past the end of a line or of the buffer: kept within it.
    EXPECT_EQ(lines.offset({1, 99}, lsp::Encoding::utf16), 4u);
    EXPECT_EQ(lines.offset({9, 0}, lsp::Encoding::utf8), text.size());
    // Inside a surrogate pair: the character that holds it.
    lsp::LineIndex emoji("\xf0\x9f\x98\x80x");
    EXPECT_EQ(emoji.offset({0, 1}, lsp::Encoding::utf16), 0u);
    EXPECT_EQ(emoji.offset({0, 2}, lsp::Encoding::utf16), 4u);
}

TEST(LspDocuments, OpenChangeAndCloseEachPublish) {
    Client client(marked_places);
    client.initialize();
    json opened = client.open("untitled:Untitled-1", "<0>\n<DELAY=0>\n<1>a\n<2><FOO>", 3);
    EXPECT_EQ(opened["version"], 3);
    ASSERT_EQ(opened["diagnostics"].size(), 1u);
    const json& error = opened["diagnostics"][0];
    EXPECT_EQ(error["range"], range(3, 3, 8));
    EXPECT_EQ(error["severity"], 1);
    EXPECT_EQ(error["code"], "unknown-key-name");
    EXPECT_EQ(error["message"], "unknown key name 'FOO'");

    // A warning with its note: the note rides on the warning.
    json changed = client.change("untitled:Untitled-1", "<1>W!\r\nN!", 4);
    EXPECT_EQ(changed["version"], 4);
    ASSERT_EQ(changed["diagnostics"].size(), 1u);
    const json& warning = changed["diagnostics"][0];
    EXPECT_EQ(warning["severity"], 2);
    ASSERT_EQ(warning["relatedInformation"].size(), 1u);
    EXPECT_EQ(warning["relatedInformation"][0]["message"], "its note");
    EXPECT_EQ(warning["relatedInformation"][0]["location"]["range"], range(1, 0, 2));

    // A client that sends a piece: the piece replaces its range. The note
    // left without its warning stands alone.
    json piece = Client::published(
        client.notify(
            "textDocument/didChange",
            {{"textDocument", {{"uri", "untitled:Untitled-1"}, {"version", 5}}},
             {"contentChanges", json::array({{{"range", range(0, 3, 5)}, {"text", "<FOO>"}}})}}),
        "untitled:Untitled-1");
    ASSERT_EQ(piece["diagnostics"].size(), 2u);
    EXPECT_EQ(piece["diagnostics"][0]["severity"], 3);
    EXPECT_EQ(piece["diagnostics"][1]["range"], range(0, 3, 8));

    json closed = client.close("untitled:Untitled-1");
    EXPECT_TRUE(closed["diagnostics"].empty());
    // Closed means gone: a hover on it is refused.
    json hover =
        client.request("textDocument/hover", {{"textDocument", {{"uri", "untitled:Untitled-1"}}},
                                              {"position", {{"line", 0}, {"character", 0}}}});
    EXPECT_EQ(hover["error"]["code"], -32602);
}

int translations = 0;
stencil::Result counted(std::string_view text, const stencil::Options& options) {
    ++translations;
    return marked_places(text, options);
}

TEST(LspDocuments, RangedChangesApplyInOrderAndEachVersionIsTranslatedOnce) {
    Client client(counted);
    client.initialize();
    translations = 0;
    client.open("untitled:r", "ab\r\ncd");
    // Two pieces in one message: the second's range is in the text the
    // first made.
    json d = Client::published(
        client.notify(
            "textDocument/didChange",
            {{"textDocument", {{"uri", "untitled:r"}, {"version", 2}}},
             {"contentChanges", json::array({{{"range", range(1, 1, 2)}, {"text", "x\nW!"}},
                                             {{"range", range(0, 0, 1)}, {"text", "<FOO>"}}})}}),
        "untitled:r");
    ASSERT_EQ(d["diagnostics"].size(), 2u);
    EXPECT_EQ(d["diagnostics"][0]["range"], range(2, 0, 2));
    EXPECT_EQ(d["diagnostics"][1]["range"], range(0, 0, 5));
    for (const char* method : {"textDocument/hover", "textDocument/completion"})
        client.request(method, {{"textDocument", {{"uri", "untitled:r"}}},
                                {"position", {{"line", 0}, {"character", 1}}}});
    client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", "untitled:r"}}}});
    EXPECT_EQ(translations, 2);
}

TEST(LspLifecycle, ShutdownThenExitEndsWithZeroExitAloneWithOne) {
    {
        Client client(marked_places);
        client.initialize();
        json answer = client.request("shutdown", nullptr);
        EXPECT_TRUE(answer.contains("result") && answer["result"].is_null());
        EXPECT_EQ(client.request("textDocument/hover", json::object())["error"]["code"], -32600);
        EXPECT_FALSE(client.server.exited());
        client.notify("exit", nullptr);
        EXPECT_TRUE(client.server.exited());
        EXPECT_EQ(client.server.exit_status(), 0);
        // Nothing is read after the exit.
        EXPECT_TRUE(client.send_bytes(framed(R"({"jsonrpc":"2.0","id":1,"method":"x"})")).empty());
    }
    {
        Client client(marked_places);
        client.initialize();
        client.notify("exit", nullptr);
        EXPECT_TRUE(client.server.exited());
        EXPECT_EQ(client.server.exit_status(), 1);
    }
}

TEST(LspFraming, RandomBytesAndBuffersDoNotStopTheServer) {
    std::mt19937 random(15);
    auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(random());
        return s;
    };
    Client client(marked_places);
    client.initialize();
    for (int i = 0; i < 200; ++i) {
        std::string text = noise(random() % 300);
        if (i % 3 == 0) text += "<FOO>";
        json d = client.open("untitled:r" + std::to_string(i % 7), text)["diagnostics"];
        client.request("textDocument/completion",
                       {{"textDocument", {{"uri", "untitled:r" + std::to_string(i % 7)}}},
                        {"position", {{"line", random() % 5}, {"character", random() % 80}}}});
        // Raw noise between the messages: refused, then the framing finds its feet.
        client.send_bytes(noise(random() % 40) + "\r\n\r\n");
    }
    EXPECT_EQ(client.request("shutdown", nullptr)["result"], nullptr);
}

} // namespace
