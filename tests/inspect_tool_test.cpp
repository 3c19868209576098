// Inspections run as a user runs them: stencils listed and decompiled,
// images read back, and slots taken out of device files after real
// downloads into the emulated touchpad.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using test::crlf_lines;
using test::Folder;
using test::hex;
using test::run_tool;

void write_stencil(const Folder& folder, const std::string& name,
                   const std::vector<std::string>& body) {
    std::vector<std::string> lines = {"<0>", "<DELAY=20>"};
    lines.insert(lines.end(), body.begin(), body.end());
    folder.write(name + ".tpd", crlf_lines(lines));
}

std::vector<std::uint8_t> translated(const Folder& folder, const std::string& name) {
    test::Outcome outcome = run_tool(folder, {"--check", "--image", name + ".img", name});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return folder.read(name + ".img");
}

void load(const Folder& folder, const std::string& size, const std::string& name,
          const std::string& slot) {
    test::Outcome outcome =
        run_tool(folder, {"--device", "dev", "--device-size", size, name, slot}, "y");
    ASSERT_EQ(outcome.status, 0) << name << " into slot " << slot << ": " << outcome.out
                                 << outcome.err;
}

// The slot's image as a backup writes it, in hex; the refusal when there is none.
std::string backup(const Folder& folder, const std::string& slot) {
    test::Outcome outcome =
        run_tool(folder, {"--from-device", "dev", "--slot", slot, "--image", "backup.img"});
    if (outcome.status != 0) return "status " + std::to_string(outcome.status) + ": " + outcome.err;
    EXPECT_EQ(outcome.out, "");
    return hex(folder.read("backup.img"));
}

TEST(Extraction, AfterRealDownloadsIntoBothSlotsOfBothMemories) {
    for (const std::string size : {"8K", "32K"}) {
        SCOPED_TRACE(size);
        Folder folder;
        write_stencil(folder, "long",
                      {"<1>Hello, world!<ENTER>", "<2><EUP><DELAY=300>",
                       "<3><OUT=27><OUT=255><RE-><F7><-PEAT>", "<5>x<5>y"});
        write_stencil(folder, "other", {"<230><CTRL>c<RDELAY>", "<7><ESC>:wq<ENTER>"});
        write_stencil(folder, "short", {"<4>z"});
        std::string long_image = hex(translated(folder, "long"));
        std::string other_image = hex(translated(folder, "other"));
        std::string short_image = hex(translated(folder, "short"));

        load(folder, size, "long", "1");
        EXPECT_EQ(backup(folder, "1"), long_image);
        EXPECT_EQ(backup(folder, "2").substr(0, 30), "status 11: tkldr: device file ");
        EXPECT_NE(backup(folder, "2").find("slot 2 is empty (memory_start 0x"), std::string::npos);

        load(folder, size, "other", "2");
        EXPECT_EQ(backup(folder, "1"), long_image);
        EXPECT_EQ(backup(folder, "2"), other_image);

        // Loaded again with a shorter stencil, each slot gives the new one.
        load(folder, size, "short", "1");
        EXPECT_EQ(backup(folder, "1"), short_image);
        EXPECT_EQ(backup(folder, "2"), other_image);
        load(folder, size, "short", "2");
        EXPECT_EQ(backup(folder, "1"), short_image);
        EXPECT_EQ(backup(folder, "2"), short_image);

        // The slot's listing is the touchpad's memory map, counted against
        // its real memory, then the stencil's listing; its decompiled
        // stencil translates to the image it came from.
        load(folder, size, "long", "1");
        std::string slot_listing = run_tool(folder, {"--from-device", "dev", "--list"}).out;
        const std::string map_head = size == "8K" ? "touchpad memory: 8192 bytes (8K), stencils "
                                                    "from 0x6001 to 0x7F62 (8034 bytes)\nslot 1: "
                                                    "0x6001 to 0x61F3, 499 bytes\n"
                                                  : "touchpad memory: 32768 bytes (32K), stencils "
                                                    "from 0x0001 to 0x7F62 (32610 bytes)\nslot "
                                                    "1: 0x0001 to 0x01F3, 499 bytes\n";
        EXPECT_EQ(slot_listing.rfind(map_head, 0), 0u) << slot_listing;
        std::size_t below_map = slot_listing.find("default delay");
        ASSERT_NE(below_map, std::string::npos);
        // Its room left is the touchpad's, as the map counts it, not an image's.
        std::smatch room;
        ASSERT_TRUE(std::regex_search(slot_listing, room,
                                      std::regex("room between the slots: [^,]*, ([0-9]+) bytes")))
            << slot_listing;
        std::string stencil_listing = run_tool(folder, {"--list", "long"}).out;
        stencil_listing.replace(stencil_listing.rfind("32269"), 5, room[1].str());
        EXPECT_EQ(slot_listing.substr(below_map), stencil_listing);
        test::Outcome decompiled = run_tool(folder, {"--from-device", "dev", "--decompile"});
        ASSERT_EQ(decompiled.status, 0) << decompiled.err;
        folder.write("back.tpd", decompiled.out);
        EXPECT_EQ(hex(translated(folder, "back")), long_image);
    }
}

TEST(Inspection, ListsAndDecompilesAStencilNamedWithOrWithoutItsExtension) {
    Folder folder;
    write_stencil(folder, "s", {"<1>ab!"});
    test::Outcome listed = run_tool(folder, {"--list", "s.tpd"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "default delay 20\n"
                          "key <1> at 464\n"
                          "    464  1C 32 12 16 12                 \"ab!\"\n"
                          "end at 469\n"
                          "470 bytes, 1 key defined, 32298 bytes of room left\n");
    EXPECT_EQ(listed.err, "");
    test::Outcome both = run_tool(folder, {"--list", "--decompile", "--image", "s.img", "s"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, listed.out + "<0>\r\n<DELAY=20>\r\n<1>ab!\r\n");
    EXPECT_EQ(hex(folder.read("s.img")), hex(translated(folder, "s")));

    test::Outcome image = run_tool(folder, {"--from-image", "s.img", "--list"});
    EXPECT_EQ(image.status, 0) << image.err;
    EXPECT_EQ(image.out, listed.out);
}

TEST(Inspection, RefusalsHaveAStatusAndAReasonAndPrintNothingElse) {
    Folder folder;
    write_stencil(folder, "s", {"<1>a"});
    write_stencil(folder, "bad", {"<1>a", "<0>"});
    folder.write("short.img", std::vector<std::uint8_t>(100, 0));
    folder.write("big.img", std::vector<std::uint8_t>(40000, 0));
    std::vector<std::uint8_t> odd = translated(folder, "s");
    odd[464] = 0x84;
    folder.write("odd.img", odd);
    folder.write("odd.dev", std::vector<std::uint8_t>(5000, 0));
    folder.write("one.dev", std::vector<std::uint8_t>(1, 0));
    // A new device: its configuration block as the emulator makes it, nothing loaded yet.
    std::vector<std::uint8_t> fresh(8192, 0);
    const std::vector<std::uint8_t> block = {0xFF, 0xFF, 0x00, 0x00, 0x7F,
                                             0x63, 0x7F, 0x62, 0x04, 0x00};
    std::copy(block.begin(), block.end(), fresh.begin() + 0x7F63 % 8192);
    folder.write("new.dev", fresh);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--from-image", "short.img", "--list"},
         10,
         "tkldr: short.img is no stencil image: offset 0: the image holds 100 bytes; an image "
         "holds 464 to 32768 bytes\n"},
        {{"--from-image", "big.img", "--list"},
         10,
         "tkldr: big.img: holds 40000 bytes; an image holds 464 to 32768 bytes\n"},
        {{"--from-image", "odd.img", "--decompile"},
         10,
         "tkldr: odd.img is no stencil image: offset 464: byte 0x84 is no element\n"},
        {{"--from-image", "missing.img", "--list"},
         1,
         "tkldr: cannot open missing.img: No such file or directory\n"},
        {{"--from-image", ".", "--list"}, 1, "tkldr: cannot open .: is a directory\n"},
        // A stream is read only up to the bound; a FIFO without a writer ends at once.
        {{"--from-image", "/dev/zero", "--list"},
         10,
         "tkldr: /dev/zero: gives more than 32768 bytes; an image holds 464 to 32768 bytes\n"},
        {{"--from-image", "fifo", "--list"},
         10,
         "tkldr: fifo is no stencil image: offset 0: the image holds 0 bytes"},
        {{"--from-device", "/dev/zero", "--list"},
         8,
         "tkldr: device file /dev/zero gives more than 32768 bytes"},
        {{"--from-device", "odd.dev", "--list"},
         8,
         "tkldr: device file odd.dev holds 5000 bytes; a device file holds 8192 or 32768\n"},
        {{"--from-device", "one.dev", "--list"},
         8,
         "tkldr: device file one.dev holds 1 byte; a device file holds 8192 or 32768\n"},
        {{"--from-device", "new.dev", "--slot", "2", "--list"},
         11,
         "tkldr: device file new.dev: no stencil was ever loaded into this device (memory_start "
         "0xFFFF, slot1_end 0x0000, slot2_start 0x7F63, memory_top 0x7F62)\n"},
        {{"--list", "bad"}, 2, "bad.tpd:4:"}, // the place of the fault, as a check gives it
        {{"--slot", "3", "--from-device", "new.dev", "--list"}, 1, "tkldr: --slot takes 1 or 2"},
        {{"--slot", "2", "--list", "s"}, 1, "tkldr: --slot does not go with --list: it is for"},
        {{"--from-image", "odd.img", "--list", "s"}, 1, "tkldr: a stencil and --from-image"},
        {{"--from-image", "odd.img", "--from-device", "new.dev", "--list"},
         1,
         "tkldr: --from-device and --from-image are two sources"},
        {{"--from-device", "new.dev"}, 1, "tkldr: --from-device is an inspection; it needs --list"},
        // Without an inspection's output --from-image is a restore: the image
        // is checked before anything is sent.
        {{"--from-image", "odd.img"}, 10, "tkldr: odd.img is no stencil image: offset 464"},
        // A stencil where an image belongs says what it is.
        {{"--from-image", "s.tpd", "--list"},
         10,
         "tkldr: s.tpd is no stencil image: this is a stencil; check it with --check\n"},
        {{"--check", "--list", "s"}, 1, "tkldr: --list does not go with --check: it is for"},
        {{"--decompile", "s", "bad"}, 1, "tkldr: --decompile takes one stencil, not 2\n"},
        {{"--image", "x.img", "--list", "s", "bad"},
         1,
         "tkldr: --image writes the image of one stencil, not of 2"},
    };
    for (const Case& c : cases) {
        test::Outcome outcome = run_tool(folder, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.message;
        EXPECT_EQ(outcome.out, "") << c.message;
        EXPECT_EQ(outcome.err.substr(0, c.message.size()), c.message);
    }
}

TEST(Inspection, ListsSeveralStencilsEachUnderItsName) {
    Folder folder;
    write_stencil(folder, "a", {"<1>a"});
    write_stencil(folder, "b", {"<2>b"});
    write_stencil(folder, "bad", {"<0>"});
    test::Outcome one = run_tool(folder, {"--list", "a"});
    test::Outcome other = run_tool(folder, {"--list", "b.tpd"});
    test::Outcome both = run_tool(folder, {"a", "--list", "bad", "b.tpd"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "a.tpd:\n" + one.out + "\nbad.tpd:\n\nb.tpd:\n" + other.out);
    EXPECT_EQ(both.err.substr(0, 10), "bad.tpd:3:");
}

// --from-image without an inspection's output is a restore: the image goes
// into the slot as a stencil's would, and a backup gives it back.
TEST(Inspection, RestoreLoadsAnImageIntoItsSlot) {
    Folder folder;
    write_stencil(folder, "keys", {"<1>Hello<ENTER>", "<2><UP><DELAY=300>"});
    std::vector<std::uint8_t> image = translated(folder, "keys");
    for (const std::string slot : {"1", "2"}) {
        test::Outcome restored =
            run_tool(folder, {"--from-image", "keys.img", slot, "--device", "dev"}, "y");
        ASSERT_EQ(restored.status, 0) << restored.err;
        EXPECT_NE(restored.out.find("DOWNLOAD SUCCESSFUL"), std::string::npos);
        EXPECT_EQ(backup(folder, slot), hex(image)) << "slot " << slot;
    }
}

// An image translated on a layout may hold a key that no US text and no key
// name gives ('|' on de is AltGr and the key beside Left Shift, 0x61). It
// is a key for the touchpad all the same: it is restored, and it lists with
// its layout; without one the refusal says where to look.
TEST(Inspection, AnImageOfALayoutsOwnKeyIsRestoredAndListsWithTheLayout) {
    Folder folder;
    write_stencil(folder, "pipe", {"<1>|"});
    ASSERT_EQ(run_tool(folder, {"--check", "--layout", "de", "--image", "pipe.img", "pipe"}).status,
              0);
    test::Outcome restored =
        run_tool(folder, {"--from-image", "pipe.img", "1", "--device", "dev"}, "y");
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(backup(folder, "1"), hex(folder.read("pipe.img")));
    EXPECT_EQ(run_tool(folder, {"--list", "--layout", "de", "--from-device", "dev"}).status, 0);
    test::Outcome plain = run_tool(folder, {"--list", "--from-image", "pipe.img"});
    EXPECT_EQ(plain.status, 10);
    EXPECT_EQ(plain.err, "tkldr: pipe.img is no stencil image: offset 466: code byte 0x61 is no "
                         "key name or character; an image translated with --layout reads with "
                         "the same layout\n");
}

// A slot read over the line gives back the image that was loaded into it,
// and writes nothing: the trace has no write frame and the device file is
// unchanged. An empty slot is refused with its reason.
TEST(Inspection, FromTouchpadReadsBothSlotsAndWritesNothing) {
    ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);
    Folder folder;
    write_stencil(folder, "one", {"<1>Hello<ENTER>"});
    write_stencil(folder, "two", {"<2><UP><DELAY=300>", "<7>x"});
    load(folder, "8K", "one", "1");
    std::vector<std::uint8_t> before = folder.read("dev");
    test::Outcome empty = run_tool(
        folder, {"--from-touchpad", "--slot", "2", "--device", "dev", "--image", "x.img"}, "y");
    EXPECT_EQ(empty.status, 11) << empty.err;
    EXPECT_NE(empty.err.find("tkldr: the touchpad: slot 2 is empty (memory_start 0x6001"),
              std::string::npos)
        << empty.err;
    EXPECT_FALSE(folder.exists("x.img"));
    test::Outcome never =
        run_tool(folder, {"--from-touchpad", "--device", "new.dev", "--list"}, "y");
    EXPECT_EQ(never.status, 11) << never.err;
    EXPECT_NE(never.err.find("tkldr: the touchpad: no stencil was ever loaded into this device ("),
              std::string::npos)
        << never.err;
    load(folder, "8K", "two", "2");
    before = folder.read("dev");
    for (const std::string name : {"one", "two"}) {
        std::string slot = name == "one" ? "1" : "2";
        test::Outcome read = run_tool(folder,
                                      {"--from-touchpad", "--slot", slot, "--device", "dev",
                                       "--image", "back.img", "--trace", "t.txt"},
                                      "y");
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, "");
        EXPECT_EQ(hex(folder.read("back.img")), hex(translated(folder, name))) << "slot " << slot;
        EXPECT_EQ(folder.read_text("t.txt").find(" write "), std::string::npos);
        EXPECT_EQ(folder.read("dev"), before);
    }
    ::unsetenv("TKLDR_EMULATOR_PAUSE_SCALE");
}

// The README's worked example, as it stands there: each "$ " line is run
// by the shell in a folder with the tool on its PATH, and the lines below
// it are what it prints on standard output (its carriage returns aside). A
// file that the example shows with cat, before any command made it, is
// made from what it shows.
TEST(Inspection, ReadmeWorkedExampleIsWhatTheToolPrints) {
    std::ifstream readme(std::string(TKLDR_EXAMPLES) + "/../README.md");
    std::string line;
    while (std::getline(readme, line) && line != "### Worked example") {
    }
    struct Command {
        std::string line;
        std::string shown;
    };
    std::vector<Command> commands;
    bool in_example = false;
    while (std::getline(readme, line)) {
        if (line.rfind("    ", 0) != 0) {
            if (in_example) break;
            continue;
        }
        in_example = true;
        line = line.substr(4);
        if (line.rfind("$ ", 0) == 0)
            commands.push_back({line.substr(2), ""});
        else if (!commands.empty())
            commands.back().shown += line + "\n";
    }
    ASSERT_GE(commands.size(), 4u) << "the README's worked example is not found";

    Folder folder;
    std::filesystem::create_directory(folder / "bin");
    std::filesystem::create_symlink(TKLDR_BINARY, folder / "bin" / "tkldr");
    const std::string dir = folder.path().string();
    for (const Command& command : commands) {
        SCOPED_TRACE("$ " + command.line);
        if (command.line.rfind("cat ", 0) == 0 && !folder.exists(command.line.substr(4))) {
            std::string text = command.shown;
            for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
                text.insert(at, "\r");
            folder.write(command.line.substr(4), text);
        }
        const std::string shell = "cd '" + dir + "' && PATH='" + dir + "/bin':\"$PATH\" " +
                                  "XDG_STATE_HOME='" + dir + "/.state' " +
                                  "TKLDR_EMULATOR_PAUSE_SCALE=0 sh -c '" + command.line +
                                  "' > .out 2> .err";
        EXPECT_EQ(std::system(shell.c_str()), 0) << folder.read_text(".err");
        std::string out = folder.read_text(".out");
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_EQ(out, command.shown);
    }
}

} // namespace
