// The server on the tool's own translation, as an editor meets it: where an
// error lands, what a hover says, what completes, the symbols, and the
// server's run over file descriptors.
#include "lsp_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace {

const char* const HEADER = "<0>\n<DELAY=20>\n";

Client started() {
    Client client(stencil::translate_text);
    client.initialize();
    return client;
}

json errors_of(const json& published) {
    json list = json::array();
    for (const json& d : published["diagnostics"])
        if (d["severity"] == 1) list.push_back(d);
    return list;
}

json at(const std::string& uri, int line, int character) {
    return {{"textDocument", {{"uri", uri}}},
            {"position", {{"line", line}, {"character", character}}}};
}

TEST(StencilServer, AnUnsavedBufferGetsItsErrorWhereTheEditorShowsIt) {
    Client client = started();
    json errors =
        errors_of(client.open("untitled:Untitled-1", std::string(HEADER) + "<1>a\n<2><FOO>\n"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["range"]["start"], json({{"line", 3}, {"character", 3}}));
    EXPECT_EQ(errors[0]["range"]["end"], json({{"line", 3}, {"character", 8}}));
    EXPECT_EQ(errors[0]["source"], "tkldr");
    EXPECT_NE(errors[0]["message"].get<std::string>().find("FOO"), std::string::npos);

    // é and 😀 before the error: one and two UTF-16 units.
    errors = errors_of(client.change(
        "untitled:Untitled-1", std::string(HEADER) + "<1><REM \xc3\xa9\xf0\x9f\x98\x80><FOO>", 2));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["range"]["start"], json({{"line", 2}, {"character", 12}}));

    // Fixed: no error is left, whatever the warnings say.
    json fixed =
        client.change("untitled:Untitled-1", "<0>\r\n<DELAY=20>\r\n<1>Hello\r\n<2><ENTER>\r\n", 3);
    EXPECT_TRUE(errors_of(fixed).empty()) << fixed.dump();
    ASSERT_EQ(fixed["diagnostics"].size(), 1u) << fixed.dump();
    const json& shift = fixed["diagnostics"][0];
    EXPECT_EQ(shift["severity"], 2);
    EXPECT_EQ(shift["code"], "capital-without-shift");
    EXPECT_EQ(shift["range"]["start"], json({{"line", 2}, {"character", 3}}));
    EXPECT_NE(shift["message"].get<std::string>().find("<SHIFT>"), std::string::npos);

    EXPECT_TRUE(client.close("untitled:Untitled-1")["diagnostics"].empty());
}

TEST(StencilServer, EveryErrorOfTheBufferIsPublished) {
    Client client = started();
    json errors = errors_of(
        client.open("untitled:three", std::string(HEADER) + "<1><ENTR>\n<2>a>b\n<231>c\n"));
    ASSERT_EQ(errors.size(), 3u) << errors.dump();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(errors[i]["range"]["start"]["line"], 2 + i);
}

TEST(StencilServer, ANoteRidesOnItsWarning) {
    Client client = started();
    json published =
        client.open("file:///no/such/folder/a.tpd", "<0>\r\n<DELAY=20>\r\n<1>a\r\n<1>b\r\n");
    ASSERT_EQ(published["diagnostics"].size(), 1u) << published.dump();
    const json& warning = published["diagnostics"][0];
    EXPECT_EQ(warning["severity"], 2);
    EXPECT_EQ(warning["code"], "key-redefined");
    EXPECT_EQ(warning["range"]["start"], json({{"line", 3}, {"character", 0}}));
    ASSERT_EQ(warning["relatedInformation"].size(), 1u);
    const json& note = warning["relatedInformation"][0];
    EXPECT_EQ(note["message"], "the earlier definition of key 1 is here");
    EXPECT_EQ(note["location"]["uri"], "file:///no/such/folder/a.tpd");
    EXPECT_EQ(note["location"]["range"]["start"], json({{"line", 2}, {"character", 0}}));
}

TEST(StencilServer, WarningsPastTheLimitAreCountedInOneLastNote) {
    Client client = started();
    std::string text = "<0>\r\n<DELAY=20>\r\n";
    for (int i = 0; i < 120; ++i) text += "<1>a\r\n";
    json list = client.open("untitled:many", text)["diagnostics"];
    ASSERT_EQ(list.size(), 101u);
    EXPECT_EQ(list[99]["code"], "key-redefined");
    EXPECT_EQ(list[100]["severity"], 3);
    EXPECT_EQ(list[100]["message"], "more than 100 warnings; the rest are not shown");
}

TEST(StencilServer, HoverTellsWhatATokenOrALetterMakes) {
    Client client = started();
    const std::string uri = "untitled:hover";
    client.open(uri, std::string(HEADER) + "<1>a!<ENTER><DELAY=300><OUT=27>\n<2>x");
    struct Case {
        int line, character;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {2, 1, {"key 1", "11 bytes"}},                // <1>: 1C, 12 16 12, 5A, FE 01 2C, FC 1B 00
        {2, 3, {"A key", "without Shift", "1C"}},     // a letter
        {2, 4, {"1 key", "Shift added", "12 16 12"}}, // !
        {2, 6, {"`<ENTER>`", "Enter", "5A"}},         // <ENTER>
        {2, 15, {"pause of 300", "FE 01 2C"}},        // <DELAY=300>
        {2, 25, {"`<OUT=27>`", "0x1B", "FC 1B"}},     // <OUT=27>
    };
    for (const Case& c : cases) {
        json answer = client.request("textDocument/hover", at(uri, c.line, c.character));
        ASSERT_TRUE(answer["result"].is_object())
            << c.line << ":" << c.character << " " << answer.dump();
        std::string text = answer["result"]["contents"]["value"];
        for (const std::string& part : c.says)
            EXPECT_NE(text.find(part), std::string::npos)
                << c.line << ":" << c.character << " says: " << text << "; not: " << part;
    }
    // Between the lines: nothing to tell.
    EXPECT_TRUE(client.request("textDocument/hover", at(uri, 9, 0))["result"].is_null());
}

// A key number, or anything inside its definition, shows what the whole key
// plays; a code lens above each definition says what it types, a key
// defined twice once for each definition.
TEST(StencilServer, HoverAndCodeLensShowTheKeysPreview) {
    Client client = started();
    const std::string uri = "untitled:preview";
    client.open(uri, std::string(HEADER) + "<1><F7><DELAY=50>\n<2>x\n<2><SHIFT>a!<SHIFT>");
    for (int character : {1, 5, 12}) {
        json answer = client.request("textDocument/hover", at(uri, 2, character));
        std::string text = answer["result"]["contents"]["value"];
        for (const char* part : {"**Key 1 types** `<F7>`, 4 bytes", "press    83     F7",
                                 "release  83     F7", "pause    50 ms"})
            EXPECT_NE(text.find(part), std::string::npos) << character << ": " << text;
    }
    std::string trap =
        client.request("textDocument/hover", at(uri, 4, 10))["result"]["contents"]["value"];
    EXPECT_NE(trap.find("⚠ '!' inside a held <SHIFT>"), std::string::npos) << trap;

    json lenses =
        client.request("textDocument/codeLens", {{"textDocument", {{"uri", uri}}}})["result"];
    ASSERT_EQ(lenses.size(), 3u) << lenses.dump();
    EXPECT_EQ(lenses[0]["range"]["start"], json({{"line", 2}, {"character", 0}}));
    EXPECT_EQ(lenses[2]["range"]["start"], json({{"line", 4}, {"character", 0}}));
    std::vector<std::string> titles;
    for (const json& lens : lenses) titles.push_back(lens["command"]["title"]);
    EXPECT_EQ(titles[0], "types \"<F7>\", 4 bytes");
    EXPECT_TRUE(titles[1].ends_with("\", 1 byte")) << titles[1];
    EXPECT_TRUE(titles[2].ends_with("\", 6 bytes")) << titles[2];

    // A stencil in error has no image to play: no lens, and the hover as before.
    client.change(uri, std::string(HEADER) + "<1>a>", 2);
    EXPECT_TRUE(
        client.request("textDocument/codeLens", {{"textDocument", {{"uri", uri}}}})["result"]
            .empty());
}

TEST(StencilServer, CompletionAfterAnOpeningBracketOffersEveryName) {
    Client client = started();
    const std::string uri = "untitled:complete";
    client.open(uri, std::string(HEADER) + "<1><EN");
    json items = client.request("textDocument/completion", at(uri, 2, 6))["result"];
    ASSERT_TRUE(items.is_array());
    // Every key name and the control words.
    EXPECT_EQ(items.size(), 67u + 6u);
    json enter;
    for (const json& item : items)
        if (item["label"] == "ENTER") enter = item;
    ASSERT_TRUE(enter.is_object());
    EXPECT_EQ(enter["textEdit"]["newText"], "ENTER>");
    EXPECT_EQ(enter["textEdit"]["range"]["start"], json({{"line", 2}, {"character", 4}}));
    EXPECT_EQ(enter["sortText"].get<std::string>()[0], '0');
    EXPECT_NE(enter["detail"].get<std::string>().find("5A"), std::string::npos);
    std::vector<std::string> labels;
    for (const json& item : items) labels.push_back(item["label"]);
    for (const char* word : {"DELAY=", "OUT=", "REM", "RE-", "-PEAT", "RDELAY", "<", ">", "F12"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), word), labels.end()) << word;
    // Outside a token nothing completes.
    EXPECT_TRUE(client.request("textDocument/completion", at(uri, 2, 3))["result"].empty());
}

TEST(StencilServer, EachKeyDefinitionIsASymbol) {
    Client client = started();
    const std::string uri = "untitled:symbols";
    client.open(uri, std::string(HEADER) + "<1>ab\n<7>c\n<230><ENTER>");
    json symbols =
        client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}})["result"];
    ASSERT_EQ(symbols.size(), 3u);
    EXPECT_EQ(symbols[0]["name"], "key 1");
    EXPECT_EQ(symbols[1]["name"], "key 7");
    EXPECT_EQ(symbols[2]["name"], "key 230");
    EXPECT_EQ(symbols[1]["range"]["start"], json({{"line", 3}, {"character", 0}}));
    EXPECT_EQ(symbols[1]["selectionRange"]["end"], json({{"line", 3}, {"character", 3}}));
    EXPECT_EQ(symbols[2]["detail"], "1 byte");
}

TEST(StencilServer, TwoHundredRandomBuffersDoNotStopIt) {
    Client client = started();
    std::mt19937 random(200);
    const char alphabet[] = "<>=- 0123456789abcDELAYREMOUTENTERF\r\n\t\x1a\xff\xc3\xa9";
    for (int i = 0; i < 200; ++i) {
        std::string text = i % 2 ? HEADER : "";
        for (std::size_t n = random() % 400; n; --n)
            text += alphabet[random() % (sizeof alphabet - 1)];
        std::string uri = "untitled:random" + std::to_string(i % 5);
        client.open(uri, text);
        const std::pair<const char*, json> requests[] = {
            {"textDocument/hover", at(uri, random() % 6, random() % 40)},
            {"textDocument/completion", at(uri, random() % 6, random() % 40)},
            {"textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}},
            {"textDocument/codeLens", {{"textDocument", {{"uri", uri}}}}},
        };
        for (const auto& [method, params] : requests) {
            const int id = client.next_id;
            json reply = client.request(method, params);
            // Each reply answers its own request, with a result and no error
            // (an internal error is a reply too).
            EXPECT_EQ(reply.value("id", -1), id) << method << " on buffer " << i;
            EXPECT_TRUE(reply.contains("result") && !reply.contains("error"))
                << method << " on buffer " << i << ": " << reply.dump();
        }
    }
    // Nothing but notifications came between the replies.
    for (const json& note : client.notes) EXPECT_FALSE(note.contains("id")) << note.dump();
    EXPECT_TRUE(client.request("shutdown", nullptr).contains("result"));
}

// serve() on files: the client's messages in one, the answers in the other.
struct Served {
    int status;
    std::vector<json> messages;
};

Served serve_file(const std::string& input) {
    char in_name[] = "/tmp/lsp-in-XXXXXX";
    char out_name[] = "/tmp/lsp-out-XXXXXX";
    int in = mkstemp(in_name);
    int out = mkstemp(out_name);
    EXPECT_EQ(write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    lseek(in, 0, SEEK_SET);
    int status = lsp::serve(in, out);
    close(in);
    close(out);
    std::ifstream file(out_name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    std::remove(in_name);
    std::remove(out_name);
    return {status, unframe(bytes.str())};
}

TEST(StencilServer, ServeEndsWithZeroAfterShutdownAndExitOnlyThen) {
    const std::string init =
        framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})");
    const std::string open = framed(
        R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:x","languageId":"tpd","version":1,"text":"<0>\n<DELAY=0>\n<1>a\n<2><FOO>"}}})");
    const std::string shutdown = framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
    const std::string exit = framed(R"({"jsonrpc":"2.0","method":"exit"})");

    Served served = serve_file(init + open + shutdown + exit + framed("{}"));
    EXPECT_EQ(served.status, 0);
    ASSERT_EQ(served.messages.size(), 3u);
    EXPECT_EQ(served.messages[1]["params"]["diagnostics"].back()["range"]["start"],
              json({{"line", 3}, {"character", 3}}));
    EXPECT_EQ(served.messages[2]["id"], 2);

    EXPECT_EQ(serve_file(init + exit).status, 1);
    EXPECT_EQ(serve_file(init + open).status, 1);
    EXPECT_EQ(serve_file(init + shutdown).status, 0);
}

} // namespace
