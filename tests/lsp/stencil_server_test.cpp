// The server on the tool's own translation, as an editor meets it: where an
// error lands, what a hover says, what completes, the symbols, and the
// server's run over file descriptors.
#include "lsp_client.hpp"

#include "lsp/positions.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace {

const char* const HEADER = "<0>\n<DELAY=20>\n";

Client started() {
    Client client(stencil::translate_text);
    client.initialize();
    return client;
}

json range_at(int line, int begin, int end) {
    return {{"start", {{"line", line}, {"character", begin}}},
            {"end", {{"line", line}, {"character", end}}}};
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

// The layout comes from the editor: its text is read as that layout types
// it, the hover says which key and level, and a new setting applies to the
// open buffers at once.
TEST(StencilServer, TypesTextOnTheEditorsLayout) {
    Client client(stencil::translate_text);
    client.initialize(json::object(), {{"layout", "de"}});
    const std::string uri = "untitled:layout";
    json published = client.open(uri, std::string(HEADER) + "<1>zy@\xc3\xa4\xe2\x82\xacZ\n");
    EXPECT_TRUE(errors_of(published).empty()) << published.dump();
    json hover = client.request("textDocument/hover", at(uri, 2, 6));
    std::string text = hover["result"]["contents"]["value"];
    EXPECT_NE(text.find("(U+00E4) types the apostrophe key on layout 'de'"), std::string::npos)
        << text;
    // '|' is the key beside Left Shift, which the US tables lack: the keys
    // are played and shown all the same.
    client.change(uri, std::string(HEADER) + "<1>a|b\n<2>c\n", 2);
    text = client.request("textDocument/hover", at(uri, 2, 1))["result"]["contents"]["value"];
    EXPECT_NE(text.find("**Key 1 types** `a|b`"), std::string::npos) << text;
    EXPECT_EQ(client.request("textDocument/codeLens", {{"textDocument", {{"uri", uri}}}})["result"]
                  .size(),
              2u);
    client.change(uri, std::string(HEADER) + "<1>zy@\xc3\xa4\xe2\x82\xacZ\n", 3);

    auto configured = [&](json settings) {
        return Client::published(
            client.notify("workspace/didChangeConfiguration", {{"settings", std::move(settings)}}),
            uri);
    };
    // Settings that do not name the layout leave it (Eglot sends {} on
    // connecting); null takes the editor's back.
    for (json settings : {json::object(), json{{"tkldr", json::object()}},
                          json{{"other", {{"layout", "us"}}}}, json(nullptr)}) {
        client.notify("workspace/didChangeConfiguration", {{"settings", settings}});
        text = client.request("textDocument/hover", at(uri, 2, 6))["result"]["contents"]["value"];
        EXPECT_NE(text.find("on layout 'de'"), std::string::npos) << settings.dump() << text;
    }
    json errors = errors_of(configured({{"layout", nullptr}}));
    ASSERT_EQ(errors.size(), 2u) << errors.dump();
    EXPECT_NE(errors[0]["message"].get<std::string>().find("no character of the US keyboard"),
              std::string::npos);

    // Neither ä nor € is on a US keyboard.
    errors = errors_of(configured({{"tkldr", {{"layout", "us"}}}}));
    ASSERT_EQ(errors.size(), 2u) << errors.dump();
    EXPECT_EQ(errors[0]["message"], "'\xc3\xa4' (U+00E4) cannot be typed on layout 'us'");
    EXPECT_EQ(errors[0]["range"]["start"], json({{"line", 2}, {"character", 6}}));

    // One that does not compile is said, and the text is read without one.
    std::vector<json> told =
        client.notify("workspace/didChangeConfiguration", {{"settings", {{"layout", "xx"}}}});
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0]["method"], "window/showMessage");
    EXPECT_NE(told[0]["params"]["message"].get<std::string>().find("unknown keyboard layout 'xx'"),
              std::string::npos);
    errors = errors_of(Client::published(told, uri));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0]["message"].get<std::string>().find("no character of the US keyboard"),
              std::string::npos);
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

    // An error inside the definition: what the rest makes, the error apart.
    client.change(uri, std::string(HEADER) + "<1>ab<FOO>c\n<2>x", 2);
    std::string text =
        client.request("textDocument/hover", at(uri, 2, 1))["result"]["contents"]["value"];
    EXPECT_NE(text.find("3 bytes; its error on line 3 adds nothing\n\nbytes: 1C 32 21"),
              std::string::npos)
        << text;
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
    EXPECT_NE(trap.find("**Key 2 types** "), std::string::npos) << trap;
    // The key types its last definition, as the preview of the stencil
    // says: the one before is dead, and its hover says what it would type.
    std::string dead =
        client.request("textDocument/hover", at(uri, 3, 3))["result"]["contents"]["value"];
    EXPECT_NE(dead.find("**Dead:** key 2 is defined again on line 5; this definition types `x`, "
                        "1 byte"),
              std::string::npos)
        << dead;
    EXPECT_EQ(dead.find("**Key 2 types**"), std::string::npos) << dead;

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

// Markdown would end a code span at a backtick the key types, or take off
// its blanks: the span is fenced by one backtick more than the longest run.
TEST(StencilServer, ThePreviewShowsBackticksAndBlanksAsTyped) {
    struct Case {
        const char* written;
        const char* heading;
    };
    const Case cases[] = {
        {"a`b", "**Key 1 types** ``a`b``, 3 bytes"}, {"``", "**Key 1 types** ``` `` ```, 2 bytes"},
        {"`x", "**Key 1 types** `` `x ``, 2 bytes"}, {" a ", "**Key 1 types** `  a  `, 3 bytes"},
        {" ", "**Key 1 types** ` `, 1 byte"},
    };
    Client client = started();
    const std::string uri = "untitled:backticks";
    int version = 1;
    for (const Case& c : cases) {
        client.open(uri, std::string(HEADER) + "<1>" + c.written, version++);
        std::string text =
            client.request("textDocument/hover", at(uri, 2, 1))["result"]["contents"]["value"];
        EXPECT_NE(text.find(c.heading), std::string::npos) << c.written << ": " << text;
    }
    // A backtick alone, under the cursor, as the hover on a character says it.
    client.open(uri, std::string(HEADER) + "<1>`", version++);
    std::string text =
        client.request("textDocument/hover", at(uri, 2, 3))["result"]["contents"]["value"];
    EXPECT_TRUE(text.starts_with("`` ` `` types the grave-accent key")) << text;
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

// The semantic tokens as (line, character, length, type) rows.
std::vector<std::tuple<int, int, int, std::string>> decoded(const json& answer,
                                                            const json& legend) {
    std::vector<std::tuple<int, int, int, std::string>> rows;
    const json& data = answer["result"]["data"];
    int line = 0, character = 0;
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
        line += data[i].get<int>();
        character =
            data[i].get<int>() ? data[i + 1].get<int>() : character + data[i + 1].get<int>();
        rows.emplace_back(line, character, data[i + 2].get<int>(), legend[data[i + 3].get<int>()]);
    }
    return rows;
}

json whole(const std::string& uri) {
    return {{"textDocument", {{"uri", uri}}},
            {"range",
             {{"start", {{"line", 0}, {"character", 0}}},
              {"end", {{"line", 9999}, {"character", 0}}}}}};
}

TEST(StencilServer, DefinitionFoldsTokensAndHintsFollowTheKeyDefinitions) {
    Client client(stencil::translate_text);
    json legend = client.initialize()["result"]["capabilities"]["semanticTokensProvider"]["legend"]
                                     ["tokenTypes"];
    const std::string uri = "untitled:nav";
    client.open(uri, "<0>\r\n<DELAY=20>\r\n<1>ab<ENTER>\r\n<REM \xc3\xa9\r\ny>\r\n"
                     "<2><SHIFT>a<SHIFT>\r\n<1><OUT=27><RE->x<-PEAT>\r\n");

    // The second <1> leads to the first; the first, defined before nothing, to itself.
    json to_first = {{"uri", uri}, {"range", range_at(2, 0, 3)}};
    EXPECT_EQ(client.request("textDocument/definition", at(uri, 6, 1))["result"], to_first);
    EXPECT_EQ(client.request("textDocument/definition", at(uri, 2, 2))["result"], to_first);
    EXPECT_TRUE(client.request("textDocument/definition", at(uri, 2, 4))["result"].is_null());
    json refs = client.request("textDocument/references", at(uri, 2, 1))["result"];
    EXPECT_EQ(refs, json::array({to_first, {{"uri", uri}, {"range", range_at(6, 0, 3)}}}));

    // A definition's comment lines fold with it.
    EXPECT_EQ(client.request("textDocument/foldingRange", whole(uri))["result"],
              json::parse(R"([{"startLine":2,"endLine":4,"kind":"region"},
                             {"startLine":5,"endLine":5,"kind":"region"},
                             {"startLine":6,"endLine":6,"kind":"region"}])"));

    // A comment over two lines is a token on each; its é is one UTF-16 unit.
    using Row = std::tuple<int, int, int, std::string>;
    std::vector<Row> expected = {
        {0, 0, 3, "keyNumber"}, {1, 0, 10, "delay"},    {2, 0, 3, "keyNumber"},
        {2, 3, 2, "text"},      {2, 5, 7, "keyName"},   {3, 0, 6, "comment"},
        {4, 0, 2, "comment"},   {5, 0, 3, "keyNumber"}, {5, 3, 7, "modifier"},
        {5, 10, 1, "text"},     {5, 11, 7, "modifier"}, {6, 0, 3, "keyNumber"},
        {6, 3, 8, "rawByte"},   {6, 11, 5, "repeat"},   {6, 16, 1, "text"},
        {6, 17, 7, "repeat"},
    };
    EXPECT_EQ(decoded(client.request("textDocument/semanticTokens/full", whole(uri)), legend),
              expected);

    json hints = client.request("textDocument/inlayHint", whole(uri))["result"];
    ASSERT_EQ(hints.size(), 4u) << hints.dump();
    EXPECT_EQ(hints[0]["label"], "3 bytes"); // 1C 32 5A
    EXPECT_EQ(hints[0]["position"], json({{"line", 2}, {"character", 3}}));
    EXPECT_EQ(hints[3]["position"], json({{"line", 7}, {"character", 0}}));
    EXPECT_NE(hints[3]["label"].get<std::string>().find("bytes of room left"), std::string::npos);
}

TEST(StencilServer, TheExampleStencilIsFoldedColouredAndSizedAsItsListingSays) {
    std::ifstream file(TKLDR_EXAMPLES "/editor.tpd", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    stencil::Result result = stencil::translate_text(text.str());
    ASSERT_EQ(result.status, base::STATUS_SUCCESS);

    Client client(stencil::translate_text);
    json legend = client.initialize()["result"]["capabilities"]["semanticTokensProvider"]["legend"]
                                     ["tokenTypes"];
    const std::string uri = "file:///examples/editor.tpd";
    client.open(uri, text.str());
    json folds = client.request("textDocument/foldingRange", whole(uri))["result"];
    EXPECT_EQ(folds.size(), result.definitions.size());
    // Every line but the blank ones has a token, none of an unknown name,
    // none over another.
    auto rows = decoded(client.request("textDocument/semanticTokens/full", whole(uri)), legend);
    std::set<int> lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto [line, character, length, type] = rows[i];
        lines.insert(line);
        EXPECT_NE(type, "unknownName");
        if (i > 0 && std::get<0>(rows[i - 1]) == line) {
            EXPECT_GE(character, std::get<1>(rows[i - 1]) + std::get<2>(rows[i - 1]));
        }
    }
    EXPECT_EQ(lines.size(), 36u);
    // A hint for each definition, then the room left that --list prints.
    json hints = client.request("textDocument/inlayHint", whole(uri))["result"];
    ASSERT_EQ(hints.size(), result.definitions.size() + 1);
    EXPECT_EQ(hints.back()["label"],
              std::to_string(32768 - result.image.size()) + " bytes of room left");
}

// An action's edits sent back as the editor applies them: ranged changes,
// the last first, so that each range holds.
json applied(Client& client, const std::string& uri, const json& action, int version) {
    json edits = action["edit"]["changes"][uri];
    json changes = json::array();
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        changes.push_back({{"range", (*it)["range"]}, {"text", (*it)["newText"]}});
    return Client::published(client.notify("textDocument/didChange",
                                           {{"textDocument", {{"uri", uri}, {"version", version}}},
                                            {"contentChanges", std::move(changes)}}),
                             uri);
}

json actions(Client& client, const std::string& uri, json range, json listed = json::array()) {
    return client.request("textDocument/codeAction",
                          {{"textDocument", {{"uri", uri}}},
                           {"range", std::move(range)},
                           {"context", {{"diagnostics", std::move(listed)}}}})["result"];
}

TEST(StencilServer, AQuickFixMendsItsDiagnosticAndOneActionMendsThemAll) {
    Client client = started();
    const std::string uri = "untitled:fix";
    json d = client.open(uri, "<0>\r\n<DELAY=20>\r\n<1><ENTR>\r\n")["diagnostics"];
    ASSERT_EQ(d.size(), 1u);
    json offered = actions(client, uri, range_at(2, 5, 5));
    ASSERT_EQ(offered.size(), 1u) << offered.dump();
    EXPECT_EQ(offered[0]["title"], "Change <ENTR> to <ENTER>");
    EXPECT_EQ(offered[0]["kind"], "quickfix");
    EXPECT_EQ(offered[0]["isPreferred"], true);
    EXPECT_EQ(offered[0]["diagnostics"], d);
    EXPECT_TRUE(applied(client, uri, offered[0], 2)["diagnostics"].empty());

    // Two findings of one kind: each its own fix, and one action for both.
    d = client.change(uri, "<0>\r\n<DELAY=20>\r\n<1><UP>\r\n<2>a<DN>\r\n", 3)["diagnostics"];
    ASSERT_EQ(d.size(), 2u);
    offered = actions(client, uri, range_at(3, 4, 4));
    ASSERT_EQ(offered.size(), 2u) << offered.dump();
    EXPECT_EQ(offered[0]["title"], "Change <DN> to <EDN>");
    EXPECT_EQ(offered[1]["title"], "Fix all 2 keypad-key findings in the file");
    EXPECT_FALSE(offered[1].contains("isPreferred"));
    EXPECT_EQ(offered[1]["diagnostics"], d);
    EXPECT_TRUE(applied(client, uri, offered[1], 4)["diagnostics"].empty());

    // The line-end fix writes carriage returns, which an editor's edit turns
    // into line breaks: it is no action, and the message says what to do.
    d = client.change(uri, "<0>\n<DELAY=20>\n<1><ENTR>\n<2><ENTR>\n", 5)["diagnostics"];
    ASSERT_EQ(d.size(), 3u) << d.dump();
    json line_end = json::array();
    for (const json& finding : d)
        if (finding["code"] == "no-carriage-return") line_end.push_back(finding);
    ASSERT_EQ(line_end.size(), 1u) << d.dump();
    offered = actions(client, uri, range_at(0, 0, 4), line_end);
    EXPECT_TRUE(offered.empty()) << offered.dump();
    offered = actions(client, uri, range_at(2, 5, 5));
    ASSERT_EQ(offered.size(), 2u) << offered.dump();
    EXPECT_EQ(offered[1]["title"], "Fix all 2 unknown-key-name findings in the file");
    EXPECT_EQ(offered[1]["diagnostics"].size(), 2u);

    // Away from a finding nothing is offered, unless the client names it.
    d = client.change(uri, "<0>\r\n<DELAY=20>\r\n<1><ENTR>\r\n", 6)["diagnostics"];
    EXPECT_TRUE(actions(client, uri, range_at(0, 0, 0)).empty());
    EXPECT_EQ(actions(client, uri, range_at(0, 0, 0), d).size(), 1u);

    // Named with its columns in bytes behind é and 😀 (as Neovim 0.7 sends
    // them back), it is still known by its message and line; on another
    // line the same message is another diagnostic.
    d = client.change(uri, "<0>\r\n<DELAY=20>\r\n<1><REM \xc3\xa9\xf0\x9f\x98\x80><ENTR>\r\n",
                      7)["diagnostics"];
    ASSERT_EQ(d.size(), 1u) << d.dump();
    ASSERT_EQ(d[0]["range"], range_at(2, 12, 18));
    json in_bytes = d;
    in_bytes[0]["range"] = range_at(2, 15, 21);
    offered = actions(client, uri, range_at(2, 0, 0), in_bytes);
    ASSERT_EQ(offered.size(), 1u) << offered.dump();
    EXPECT_EQ(offered[0]["title"], "Change <ENTR> to <ENTER>");
    json elsewhere = d;
    elsewhere[0]["range"] = range_at(1, 12, 18);
    EXPECT_TRUE(actions(client, uri, range_at(1, 0, 0), elsewhere).empty());
}

TEST(StencilServer, TheLineEndWarningLooksAtTheFileOnDiskWhereThereIsOne) {
    // An editor that holds a CR LF file as LF lines sends the text so.
    const std::string lf_text = "<0>\n<DELAY=20>\n<1>a\n";
    char folder[] = "/tmp/tkldr-lsp-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string crlf = std::string(folder) + "/on disk.tpd";
    const std::string lf = std::string(folder) + "/lf.tpd";
    std::ofstream(crlf, std::ios::binary) << "<0>\r\n<DELAY=20>\r\n<1>a\r\n";
    std::ofstream(lf, std::ios::binary) << lf_text;
    Client client = started();
    auto rules = [](const json& published) {
        std::vector<std::string> list;
        for (const json& d : published["diagnostics"]) list.push_back(d.value("code", ""));
        return list;
    };
    using Rules = std::vector<std::string>;
    const Rules warned = {"no-carriage-return"};
    EXPECT_EQ(rules(client.open("file://" + std::string(folder) + "/on%20disk.tpd", lf_text)),
              Rules{});
    EXPECT_EQ(rules(client.open("file://" + lf, lf_text)), warned);
    // No file behind the URI: the text is all there is.
    EXPECT_EQ(rules(client.open("untitled:new", lf_text)), warned);
    EXPECT_EQ(rules(client.open("file://" + std::string(folder) + "/unsaved.tpd", lf_text)),
              warned);
    // The file saved with CR LF (the buffer's line ends set, its text the
    // same): the warning goes at the save, and back when saved LF again.
    auto saved = [&](const std::string& bytes) {
        std::ofstream(lf, std::ios::binary) << bytes;
        return Client::published(
            client.notify("textDocument/didSave", {{"textDocument", {{"uri", "file://" + lf}}}}),
            "file://" + lf);
    };
    EXPECT_EQ(rules(saved("<0>\r\n<DELAY=20>\r\n<1>a\r\n")), Rules{});
    EXPECT_EQ(rules(saved(lf_text + "<2>b\n")), warned);
    std::ofstream(lf, std::ios::binary) << "<0>\r\n<DELAY=20>\r\n<1>ab\r\n";
    EXPECT_EQ(rules(client.change("file://" + lf, lf_text, 2)), Rules{});
    std::remove(crlf.c_str());
    std::remove(lf.c_str());
    ::rmdir(folder);
}

// Emacs's C-x C-w and Neovim's :saveas send a buffer's save and changes
// under its new name without opening it there: the text of the save opens it.
TEST(StencilServer, ABufferSavedUnderANewNameIsCheckedUnderIt) {
    Client client = started();
    client.open("untitled:old", std::string(HEADER) + "<1>a\n");
    const std::string uri = "untitled:new";
    auto saved = [&](json params) {
        params["textDocument"] = {{"uri", uri}};
        return client.notify("textDocument/didSave", std::move(params));
    };
    // Without its text, a save of a buffer not open tells nothing.
    EXPECT_TRUE(saved(json::object()).empty());
    json published = Client::published(saved({{"text", std::string(HEADER) + "<1>a\n"}}), uri);
    EXPECT_TRUE(errors_of(published).empty()) << published.dump();
    json errors = errors_of(Client::published(
        client.notify(
            "textDocument/didChange",
            {{"textDocument", {{"uri", uri}, {"version", 1}}},
             {"contentChanges", json::array({{{"range", range_at(2, 4, 4)}, {"text", "<FOO>"}}})}}),
        uri));
    ASSERT_EQ(errors.size(), 1u) << errors.dump();
    EXPECT_EQ(errors[0]["range"], range_at(2, 4, 9));
}

TEST(StencilServer, FormattingIsTheFormattersTextInTheBuffersLineEnds) {
    struct Case {
        const char* text;
        const char* formatted; // empty: nothing to change
    };
    const Case cases[] = {
        // An editor's LF lines stay LF; only the lines that change are edited.
        {"<0>\n<DELAY=20>\n<1>a\n<2><enter>\n<3>b\n", "<0>\n<DELAY=20>\n<1>a\n<2><ENTER>\n<3>b\n"},
        {"<0>\r\n<DELAY=20>\r\n<1>a<2>b<rem x>\r\n",
         "<0>\r\n<DELAY=20>\r\n<1>a\r\n<2>b<REM x>\r\n"},
        // The last line without its line end.
        {"<0>\n<DELAY=20>\n<1><enter>", "<0>\n<DELAY=20>\n<1><ENTER>\n"},
        {"<0>\r\n<DELAY=20>\r\n<1>a\r\n", ""},
    };
    Client client = started();
    const std::string uri = "untitled:fmt";
    int version = 1;
    for (const Case& c : cases) {
        client.open(uri, c.text, version++);
        for (const char* method : {"textDocument/formatting", "textDocument/rangeFormatting"}) {
            json params = whole(uri);
            params["options"] = {{"tabSize", 4}, {"insertSpaces", true}};
            json edits = client.request(method, params)["result"];
            ASSERT_TRUE(edits.is_array()) << c.text;
            if (!*c.formatted) {
                EXPECT_TRUE(edits.empty()) << edits.dump();
                continue;
            }
            ASSERT_EQ(edits.size(), 1u) << edits.dump();
            std::string text = c.text;
            lsp::LineIndex lines(text);
            auto offset = [&](const json& p) {
                return lines.offset({p["line"], p["character"]}, lsp::Encoding::utf16);
            };
            std::size_t from = offset(edits[0]["range"]["start"]);
            std::size_t to = offset(edits[0]["range"]["end"]);
            text.replace(from, to - from, edits[0]["newText"].get<std::string>());
            EXPECT_EQ(text, c.formatted) << method << ": " << edits.dump();
            EXPECT_GT(edits[0]["range"]["start"]["line"], 1); // the header stays
        }
    }
    // A stencil with an error is not formatted: the error says why.
    client.open(uri, "<0>\r\n<DELAY=20>\r\n<1><ENTR>\r\n", version++);
    json refused = client.request("textDocument/formatting", whole(uri));
    EXPECT_EQ(refused["error"]["code"], -32803);
    EXPECT_NE(refused["error"]["message"].get<std::string>().find("line 3"), std::string::npos);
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
