// The history of the slots, run as the operator runs the tool: downloads
// recorded, --undo putting back what a slot held, --backup reading it
// first, and a store that cannot be written costing only a warning.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using test::Folder;
using test::hex;
using test::run_tool;

// Each test drives the tool through whole runs and then looks at what they left behind: device
// files, image files and the store under .state, kept together in one folder. slot1() gives what
// the device holds and image_of() what a stencil translates to, both as hex text, so the two can
// be compared directly and a mismatch prints readable bytes. GoogleTest builds a new fixture
// object for each test, so no test starts with another's folder object.
class History : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);
        // The two stencils differ in text and in the number of keys, so their images differ and
        // the content of a slot tells which of them it holds.
        folder.write("first.tpd", test::crlf_lines({"<0>", "<DELAY=20>", "<1>first"}));
        folder.write("second.tpd", test::crlf_lines({"<0>", "<DELAY=20>", "<1>second", "<2>x"}));
    }
    // The variable belongs to the environment of the test process, not to the folder, so it would
    // outlive the test if it were not removed here.
    void TearDown() override { ::unsetenv("TKLDR_EMULATOR_PAUSE_SCALE"); }

    // Places the extra options between the device and the two operands: download("second",
    // {"--backup", "old.img"}) runs --device dev.bin --backup old.img second 1. The last argument
    // of run_tool is the answer to the tool's question. The stencil is named without .tpd, while
    // the history shows the file name with it.
    test::Outcome download(const std::string& stencil, std::vector<std::string> more = {}) {
        more.insert(more.begin(), {"--device", "dev.bin"});
        more.push_back(stencil);
        more.push_back("1");
        return run_tool(folder, more, "y");
    }
    // Slot 1 of the device file, as an image.
    std::string slot1() {
        // Overwrites slot.img on each call, so a test keeps the returned text and not the file.
        // The checks in these helpers are EXPECT, because GoogleTest's ASSERT macros can stand
        // only in functions that return void.
        test::Outcome read = run_tool(folder, {"--from-device", "dev.bin", "--image", "slot.img"});
        EXPECT_EQ(read.status, 0) << read.err;
        return hex(folder.read("slot.img"));
    }
    // Translates without touching a device and leaves the image in the folder as STENCIL.img, for
    // example first.img, which the SHA-256 test reads afterwards.
    std::string image_of(const std::string& stencil) {
        EXPECT_EQ(run_tool(folder, {"--check", "--image", stencil + ".img", stencil}).status, 0);
        return hex(folder.read(stencil + ".img"));
    }
    std::vector<std::string> history_lines() {
        test::Outcome listed = run_tool(folder, {"--history"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> lines;
        // Steps from one newline to the next, so the last line of the listing must end in a
        // newline too. An empty listing gives no lines. The order is that of the tool's output,
        // newest record first.
        for (std::size_t start = 0, end; start < listed.out.size(); start = end + 1) {
            end = listed.out.find('\n', start);
            lines.push_back(listed.out.substr(start, end - start));
        }
        return lines;
    }

    Folder folder;
};

TEST_F(History, UndoPutsBackWhatTheSlotHeldBeforeItsLastDownload) {
    ASSERT_EQ(download("first").status, 0);
    ASSERT_EQ(download("second").status, 0);
    // Shows that the second download really replaced the first, without which the comparison after
    // the undo would prove nothing.
    ASSERT_EQ(slot1(), image_of("second"));

    test::Outcome undone =
        run_tool(folder, {"--device", "dev.bin", "--verify", "--undo", "1"}, "y");
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(slot1(), image_of("first"));

    // Newest first: the undo, naming the stencil whose image it put back.
    std::vector<std::string> lines = history_lines();
    // Fatal on a wrong count, since the lines are indexed next. Three are due: two downloads and
    // the undo, which gets a record of its own.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("  undo  slot 1 of "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("first.tpd"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("  verified"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("  download  slot 1 of "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("second.tpd"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("first.tpd"), std::string::npos) << lines[2];
    // The oldest record is the first download, made when the device file held no stencil yet.
    EXPECT_NE(lines[2].find("before empty"), std::string::npos) << lines[2];

    // The undo is the slot's last download: undone in turn, the second stencil is back.
    test::Outcome again = run_tool(folder, {"--device", "dev.bin", "--undo"}, "y");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(slot1(), image_of("second"));
}

TEST_F(History, BackupHoldsTheSlotsOldImageAndTellsTheUndo) {
    ASSERT_EQ(download("first").status, 0);
    // A history lost: only the backup knows the slot now.
    std::filesystem::remove_all(folder / ".state");
    std::vector<std::uint8_t> device_before = folder.read("dev.bin");

    // With the store gone, no earlier record tells what the slot held. The backup reads the slot
    // before the download overwrites it, and its file must equal the first stencil's image byte
    // for byte.
    test::Outcome backed = download("second", {"--backup", "old.img"});
    ASSERT_EQ(backed.status, 0) << backed.err;
    EXPECT_EQ(hex(folder.read("old.img")), image_of("first"));
    // The expected text stops inside the elapsed time, so the digits after 0:0 may differ from run
    // to run.
    EXPECT_NE(backed.err.find("bytes of slot 1 read into old.img in 0:0"), std::string::npos)
        << backed.err;
    EXPECT_EQ(slot1(), image_of("second"));

    // The undo names only device and slot, not old.img: the new record itself has to lead back to
    // the image that was read.
    ASSERT_EQ(run_tool(folder, {"--device", "dev.bin", "--undo", "1"}, "y").status, 0);
    EXPECT_EQ(slot1(), image_of("first"));
}

TEST_F(History, AnEmulatedTouchpadsDeviceFileKnowsTheSlotWithoutTheHistory) {
    ASSERT_EQ(download("first").status, 0);
    // Removed between the downloads, so the second run cannot learn the slot's old content from a
    // record. No --backup is given either, which leaves the device file as the source.
    std::filesystem::remove_all(folder / ".state");
    ASSERT_EQ(download("second").status, 0);
    EXPECT_EQ(history_lines()[0].find("before unknown"), std::string::npos) << history_lines()[0];
    ASSERT_EQ(run_tool(folder, {"--device", "dev.bin", "--undo", "1"}, "y").status, 0);
    EXPECT_EQ(slot1(), image_of("first"));
}

// The single download leaves a record whose slot was empty before, and none for slot 2 or for
// other.bin. Each refusal must end with status 1 and the reason, and print nothing on standard
// output although the answer y stands ready.
TEST_F(History, AnUndoThatDoesNotKnowTheImageSendsNothing) {
    ASSERT_EQ(download("first").status, 0);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {"an empty slot before", {"--device", "dev.bin", "--undo", "1"}, "was empty before"},
        {"no download", {"--device", "dev.bin", "--undo", "2"}, "holds no download into slot 2"},
        {"another device", {"--device", "other.bin", "--undo"}, "holds no download into slot 1"},
    };
    // Taken before the refusals and compared after them: "nothing was sent" has to hold for the
    // bytes of the device file, not just for the message. The unknown other.bin must not even be
    // created.
    std::vector<std::uint8_t> device = folder.read("dev.bin");
    for (const Case& c : cases) {
        test::Outcome refused = run_tool(folder, c.arguments, "y");
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.what << ": " << refused.err;
        EXPECT_NE(refused.err.find("nothing was sent"), std::string::npos) << c.what;
        EXPECT_EQ(refused.out, "") << c.what << ": no screen";
    }
    EXPECT_EQ(folder.read("dev.bin"), device);
    EXPECT_FALSE(folder.exists("other.bin"));
}

TEST_F(History, ADamagedImageIsWrittenAgainByTheNextRunThatHoldsIt) {
    ASSERT_EQ(download("first").status, 0);
    // The stored images damaged (a disk fault, an edit gone wrong).
    std::vector<std::string> stored;
    // The names are collected first and the files written afterwards, because the standard leaves
    // open whether a directory iterator notices changes made while it runs.
    for (const auto& entry : std::filesystem::directory_iterator(folder / ".state/tkldr/images"))
        stored.push_back(entry.path().filename().string());
    // With no stored image there would be nothing to damage, and the test would pass without
    // testing anything.
    ASSERT_FALSE(stored.empty());
    for (const std::string& name : stored)
        folder.write(".state/tkldr/images/" + name, std::string("damaged"));
    // The slot's image before this download is the first one again.
    ASSERT_EQ(download("second").status, 0);
    // Works only if the second download compared the stored file's content: a file of the right
    // name was already there, but it held "damaged" instead of the image.
    test::Outcome undone = run_tool(folder, {"--device", "dev.bin", "--undo", "1"}, "y");
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(slot1(), image_of("first"));
}

TEST_F(History, AnUndoSaysWhatIsWrongWithTheImageItNeeds) {
    ASSERT_EQ(download("first").status, 0);
    ASSERT_EQ(download("second").status, 0);
    std::vector<std::uint8_t> device = folder.read("dev.bin");
    // The image of "first", the one the undo needs; "second"'s is the other.
    std::filesystem::path images = folder / ".state/tkldr/images";
    std::string first;
    // Finds the file by its content, so this test does not depend on how images are named.
    for (const auto& entry : std::filesystem::directory_iterator(images))
        if (hex(folder.read(".state/tkldr/images/" + entry.path().filename().string())) ==
            image_of("first"))
            first = entry.path().filename().string();
    ASSERT_FALSE(first.empty());
    // The intact bytes, put back before each case so that one case's harm does not reach the next.
    std::vector<std::uint8_t> kept = folder.read(".state/tkldr/images/" + first);
    const struct {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing and convert to
        // it.
        void (*harm)(const std::filesystem::path&);
        std::string says;
    } cases[] = {
        {"removed", [](const std::filesystem::path& image) { std::filesystem::remove(image); },
         "is no longer in the history"},
        {"damaged",
         [](const std::filesystem::path& image) {
             // One byte less keeps the name and the readable file, so only a check of the content
             // can notice it.
             std::filesystem::resize_file(image, std::filesystem::file_size(image) - 1);
         },
         "is damaged in the history: " + (images / first).string() + " holds other bytes"},
        // Every read of it fails (EIO: the tool's own address 0).
        {"unreadable",
         [](const std::filesystem::path& image) {
             // The link cannot be created while a file of that name exists.
             std::filesystem::remove(image);
             std::filesystem::create_symlink("/proc/self/mem", image);
         },
         "cannot be read from the history: " + (images / first).string() + ": Input/output error"},
    };
    for (const auto& c : cases) {
        folder.write(".state/tkldr/images/" + first, kept);
        c.harm(images / first);
        test::Outcome refused = run_tool(folder, {"--device", "dev.bin", "--undo", "1"}, "y");
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_NE(refused.err.find("before its last download"), std::string::npos) << refused.err;
        // The reason and the closing words are searched as one string, so nothing may stand
        // between them.
        EXPECT_NE(refused.err.find(c.says + "; nothing was sent"), std::string::npos)
            << c.what << ": " << refused.err;
        EXPECT_EQ(folder.read("dev.bin"), device) << c.what;
        // Removes the link itself, not its target. Left in place, a later folder.write() to this
        // path would go through it into /proc/self/mem. After the "removed" case there is no file,
        // which std::filesystem::remove accepts.
        std::filesystem::remove(images / first);
    }
}

// A line of the history that is no record may be the slot's last
// download: the undo that would pass over it sends nothing, a new record
// waits, and the listing shows what it can, each saying which line.
TEST_F(History, ALineThatIsNoRecordHoldsTheUndoBack) {
    ASSERT_EQ(download("first").status, 0);
    ASSERT_EQ(download("second").status, 0);
    ASSERT_EQ(download("first").status, 0);
    const std::string store = ".state/tkldr/history";
    std::string history = folder.read_text(store);
    // The search starts at size - 2 to skip the newline that ends the file. It finds the newline
    // after the second record, and one past it the third record begins. The store is oldest first,
    // the reverse of the listing.
    const std::size_t third = history.rfind('\n', history.size() - 2) + 1;
    history.replace(third, 2, "{{"); // the newest record, cut as by a stray edit
    folder.write(store, history);
    const std::string says = "has a line that is no record (line 3): mend or remove it";

    std::vector<std::uint8_t> device = folder.read("dev.bin");
    test::Outcome undo = run_tool(folder, {"--device", "dev.bin", "--undo", "1"}, "y");
    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.err.find(says), std::string::npos) << undo.err;
    EXPECT_NE(undo.err.find("nothing was sent"), std::string::npos) << undo.err;
    EXPECT_EQ(folder.read("dev.bin"), device);

    test::Outcome listed = run_tool(folder, {"--history"});
    EXPECT_EQ(listed.status, 1);
    // The two intact records are still listed, one line each, though the status is 1.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
    EXPECT_NE(listed.err.find(says), std::string::npos) << listed.err;

    // The download itself goes through with status 0 and only its record is withheld. The store
    // must stay byte for byte as it was, so that the broken line can still be mended.
    test::Outcome run = download("second");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the run is not recorded"), std::string::npos) << run.err;
    EXPECT_EQ(folder.read_text(store), history);
}

TEST_F(History, AStoreThatCannotBeWrittenIsAWarningOnly) {
    // A plain file where the state folder belongs, so no folder can be created beneath it.
    folder.write(".state", std::string("not a folder"));
    test::Outcome run = download("first");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("tkldr: warning: the run is not recorded"), std::string::npos)
        << run.err;
    EXPECT_EQ(slot1(), image_of("first"));
}

TEST_F(History, RunsAtOnceEachKeepTheirRecordAndItsImages) {
    // Eight downloads at once, each into a device file of its own, two
    // stencils taking turns: each read-change-write of the store must see
    // the others', and no run may remove an image that another's record names.
    std::string command = "cd '" + folder.path().string() +
                          "' && export XDG_STATE_HOME=\"$PWD/.state\" && "
                          "for i in 1 2 3 4 5 6 7 8; do s=first; [ $((i % 2)) = 0 ] && s=second; "
                          "(printf y | '" TKLDR_BINARY "' --device d$i.bin $s 1 >/dev/null "
                          "2>err$i.txt) & done; wait";
    // A bare wait returns 0 whatever the background runs returned, so this checks only the shell.
    // How each run went is read from its err file and its record.
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(folder.read_text("err" + std::to_string(i) + ".txt"), "") << "run " << i;
    std::string history = folder.read_text(".state/tkldr/history");
    std::set<std::string> devices;
    // Reads the store itself, one JSON object to a line, because the fields checked here are
    // needed exactly and not as the listing words them.
    for (std::size_t start = 0, end; start < history.size(); start = end + 1) {
        end = history.find('\n', start);
        nlohmann::json record = nlohmann::json::parse(history.substr(start, end - start));
        // Made final, not left as the unfinished record of a run in progress.
        EXPECT_EQ(record["status"], 0) << record;
        devices.insert(record["device"].get<std::string>());
        // Odd runs load first and even runs second, so four records share each image, and a run
        // that tidies the store must leave it for the others.
        EXPECT_TRUE(folder.exists(".state/tkldr/images/" + record["image"].get<std::string>()))
            << record;
    }
    // The device names differ from run to run, so eight in the set means that no record was
    // overwritten by a run writing at the same time.
    EXPECT_EQ(devices.size(), 8u) << history;
}

TEST_F(History, NamesEachImageByTheSha256OfItsBytes) {
    // Stores written by earlier versions are read by these names.
    ASSERT_EQ(download("first").status, 0);
    // Called for the file first.img that it writes; the returned text is not needed.
    image_of("first");
    FILE* sum = ::popen(("sha256sum " + (folder / "first.img").string()).c_str(), "r");
    ASSERT_NE(sum, nullptr);
    // sha256sum prints the 64 hex digits first. The 65th byte stays zero and ends the string.
    char digest[65] = {};
    ASSERT_EQ(std::fread(digest, 1, 64, sum), 64u);
    ::pclose(sum);
    EXPECT_TRUE(folder.exists(".state/tkldr/images/" + std::string(digest)));
    std::vector<std::uint8_t> history = folder.read(".state/tkldr/history");
    EXPECT_NE(std::string(history.begin(), history.end()).find(digest), std::string::npos);
}

TEST_F(History, KeepsTheNewestRecordsAndTheImagesTheyName) {
    // A full history of backups of another device; one more run drops the oldest.
    std::string line = R"({"after":"empty","before":"","device":"/elsewhere","image":")" +
                       std::string(64, 'a') +
                       R"(","kind":"backup","link":"emulator","size":0,"slot":1,"source":"",)"
                       R"("status":11,"time":"2026-01-01T00:00:00Z","verified":false})";
    std::string full;
    // One hundred records is the full count: the next run adds one and the listing must still show
    // 100, the new one first. Their source is empty, so first.tpd can come only from the new
    // record.
    for (int i = 0; i < 100; ++i) full += line + "\n";
    std::filesystem::create_directories(folder / ".state/tkldr/images");
    folder.write(".state/tkldr/history", full);
    // No record names this image, so the run that rewrites the store has to remove it.
    folder.write(".state/tkldr/images/" + std::string(64, 'b'), std::string("unnamed"));
    ASSERT_EQ(download("first").status, 0);
    std::vector<std::string> lines = history_lines();
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_NE(lines[0].find("first.tpd"), std::string::npos);
    EXPECT_FALSE(folder.exists(".state/tkldr/images/" + std::string(64, 'b')));
}

} // namespace
