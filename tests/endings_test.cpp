// How a download ends, as the operator reads it: the line that closes the
// screen and standard error says what the slot now holds, and the emulated
// touchpad's device file holds exactly that.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using test::Folder;
using test::run_tool;

// What the device file holds after the run, against the closing line.
enum class Holds { old_memory, new_image, not_the_new_image };

struct Case {
    const char* what;
    std::vector<std::string> options;
    int status;
    std::optional<std::string> closing; // none: the status text says it
    Holds holds;
};

std::string stencil_of_size(std::size_t size, char letter) {
    return test::crlf_lines({"<0>", "<DELAY=20>", "<1>" + std::string(size - 465, letter)});
}

// Slot 1 of a 32K touchpad that holds an old stencil; the new image is 600
// bytes, 0001 to 0258.
TEST(Endings, TheClosingLineSaysWhatTheDeviceFileHolds) {
    ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);
    const std::string slot1 = "slot 1 ";
    const std::vector<Case> cases = {
        {"a normal run", {}, 0, std::nullopt, Holds::new_image},
        {"a verified run",
         {"--verify"},
         0,
         slot1 + "holds the new stencil (verified)",
         Holds::new_image},
        {"corrupt, blind",
         {"--link", "emulator=corrupt@0x01D2"},
         0,
         std::nullopt,
         Holds::not_the_new_image},
        {"corrupt, verified",
         {"--link", "emulator=corrupt@0x01D2", "--verify"},
         12,
         slot1 + "may hold part of the new stencil: download it again",
         Holds::not_the_new_image},
        {"the first image byte",
         {"--link", "emulator=corrupt@0x0001", "--verify"},
         12,
         slot1 + "may hold part of the new stencil: download it again",
         Holds::not_the_new_image},
        {"the last image byte",
         {"--link", "emulator=corrupt@0x0258", "--verify"},
         12,
         slot1 + "may hold part of the new stencil: download it again",
         Holds::not_the_new_image},
        {"the first image byte's answer lost",
         {"--link", "emulator=lose@0x0001", "--verify"},
         9,
         slot1 + "holds the new stencil, not verified",
         Holds::new_image},
        {"the last image byte's answers gone",
         {"--link", "emulator=mute@0x0258", "--verify"},
         9,
         slot1 + "holds the new stencil, not verified",
         Holds::new_image},
        {"the boundary field stored wrong",
         {"--link", "emulator=corrupt@0x7F66", "--verify"},
         12,
         slot1 + "may hold part of the new stencil: download it again",
         Holds::not_the_new_image},
        {"the configuration block read, one letter lost",
         {"--link", "emulator=lose@0x7F6B"},
         9,
         "nothing was written",
         Holds::old_memory},
        {"the configuration block read, no answer",
         {"--link", "emulator=mute@0x7F67"},
         9,
         "nothing was written",
         Holds::old_memory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        folder.write("old.tpd", stencil_of_size(520, 'o'));
        folder.write("new.tpd", stencil_of_size(600, 'n'));
        ASSERT_EQ(run_tool(folder, {"--device", "dev.bin", "old", "1"}, "y").status, 0);
        std::vector<std::uint8_t> before = folder.read("dev.bin");
        std::vector<std::string> arguments = {"--device", "dev.bin", "--image", "new.img"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"new", "1"});
        test::Outcome run = run_tool(folder, arguments, "y");
        EXPECT_EQ(run.status, c.status) << run.err;

        // The last line of standard error and of the screen.
        if (c.closing) {
            EXPECT_TRUE(run.err.ends_with("tkldr: " + *c.closing + "\n")) << run.err;
            std::string shown = *c.closing;
            for (char& ch : shown) ch = static_cast<char>(std::toupper(ch));
            EXPECT_TRUE(run.out.ends_with("\n" + shown + "\n")) << run.out;
        } else {
            EXPECT_EQ(run.err.find("slot 1 "), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("nothing was written"), std::string::npos) << run.err;
        }

        std::vector<std::uint8_t> after = folder.read("dev.bin");
        ASSERT_EQ(after.size(), before.size()) << "the device file is whole";
        test::Outcome slot = run_tool(folder, {"--from-device", "dev.bin", "--image", "slot.img"});
        bool new_image = slot.status == 0 && folder.read("slot.img") == folder.read("new.img");
        switch (c.holds) {
        case Holds::old_memory:
            EXPECT_EQ(after, before) << "byte for byte";
            break;
        case Holds::new_image:
            EXPECT_TRUE(new_image) << slot.err;
            break;
        case Holds::not_the_new_image:
            EXPECT_NE(after, before);
            EXPECT_FALSE(new_image);
            break;
        }
    }
}

// A fault that this download cannot strike is said before the operator
// commits, and a misspelt fault or link gets the nearest word.
TEST(Endings, FaultsThatCannotStrikeAndMisspeltOnesAreSaid) {
    ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);
    struct Said {
        std::vector<std::string> arguments;
        int status;
        std::string message;
        bool absent = false; // the message must not be said
    } cases[] = {
        {{"--link", "emulator=corrupt@0x01D2", "new", "2"},
         0,
         "tkldr: warning: the fault corrupt@01D2 cannot strike: this download writes 7D0B to 7F62 "
         "(the image in slot 2) and the configuration block (7F63 to 7F6C), not 01D2\n"},
        {{"--link", "emulator=corrupt@0x01D2", "--device-size", "8K", "new", "1"},
         0,
         "tkldr: warning: the fault corrupt@01D2 cannot strike: this download writes 6001 to 6258 "
         "(the image in slot 1) and the configuration block (7F63 to 7F6C), not 01D2\n"},
        {{"--link", "emulator=corrupt@0xFFFF", "new", "1"},
         0,
         "tkldr: warning: the fault corrupt@FFFF cannot strike: FFFF lies outside the touchpad's "
         "memory (0000 to 7FFF)\n"},
        {{"--link", "emulator=mute@0x01D2", "new", "1"},
         0,
         "tkldr: warning: the fault mute@01D2 cannot strike: this download reads the "
         "configuration block (7F63 to 7F6C) and the memory probe, not 01D2\n"},
        // In the configuration block, only the fields that this download
        // writes (a new touchpad: the memory start and slot 1's end) or
        // reads are struck.
        {{"--link", "emulator=corrupt@0x7F6B", "new", "1"},
         0,
         "tkldr: warning: the fault corrupt@7F6B cannot strike: of the configuration block (7F63 "
         "to 7F6C), this download writes 7F63 to 7F66, not 7F6B\n"},
        {{"--link", "emulator=mute@0x7F69", "new", "1"},
         0,
         "tkldr: warning: the fault mute@7F69 cannot strike: of the configuration block (7F63 to "
         "7F6C), this download reads 7F63 to 7F64, 7F67 to 7F68 and 7F6B to 7F6C, not 7F69\n"},
        {{"--link", "emulator=mute@0x7F69", "new", "2"}, 9, "cannot strike", true},
        {{"--link", "emulator=corrupt@0x7F67", "--verify", "new", "2"}, 12, "cannot strike", true},
        {{"--link", "emulator=corupt@1D2", "new", "1"}, 1, "did you mean 'corrupt@'?"},
        {{"--link", "emulater", "new", "1"}, 1, "did you mean 'emulator'?"},
    };
    for (const Said& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        Folder folder;
        folder.write("new.tpd", stencil_of_size(600, 'n'));
        test::Outcome run = run_tool(folder, c.arguments, "y");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.find(c.message) == std::string::npos, c.absent) << run.err;
    }
}

// The run started in `folder`, its keystrokes from `input`, its standard
// error into err.txt; `signal` sent once the trace holds `mark` (at once
// for an empty mark); the signal it died of, or -1.
int signalled_run(const Folder& folder, const std::vector<std::string>& arguments,
                  const char* input, const std::string& mark, int signal) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.path().c_str()) != 0) ::_exit(127);
        ::setenv("XDG_STATE_HOME", (folder / ".state").c_str(), 1);
        int in = ::open(input, O_RDONLY), out = ::open("/dev/null", O_WRONLY),
            err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(127);
        ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(TKLDR_BINARY)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TKLDR_BINARY, argv.data());
        ::_exit(127);
    }
    for (int i = 0; i < 500 && !mark.empty(); ++i) {
        if (folder.read_text("t.txt").find(mark) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (mark.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// A signal ends the run by itself (the shell sees 128 + its number) with the
// line of what the slot holds, and the device file holds that: as before
// while the operator is asked and during a backup's read, the new image
// once its write frame went out whole (here, during the verify).
TEST(Endings, ASignalSaysWhatTheSlotHoldsInEachPhase) {
    ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0.05", 1);
    struct Phase {
        const char* what;
        std::vector<std::string> options;
        const char* input;
        std::string mark;
        std::string says;
        bool new_image;
    };
    const Phase phases[] = {
        {"at the request", {}, "/dev/zero", "", "tkldr: nothing was written\n", false},
        {"during a backup",
         {"--backup", "old.img"},
         "y.txt",
         "read 0001",
         "tkldr: nothing was written to the touchpad, nor to old.img\n",
         false},
        {"during the verify",
         {"--verify"},
         "y.txt",
         "read 0001",
         "tkldr: slot 1 holds the new stencil, not verified\n",
         true},
    };
    for (const Phase& phase : phases) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(phase.what) + ", signal " + std::to_string(signal));
            Folder folder;
            folder.write("y.txt", std::string("y"));
            folder.write("old.tpd", stencil_of_size(520, 'o'));
            folder.write("new.tpd", stencil_of_size(600, 'n'));
            ASSERT_EQ(run_tool(folder, {"--device", "dev.bin", "old", "1"}, "y").status, 0);
            ASSERT_EQ(run_tool(folder, {"--check", "--image", "new.img", "new"}).status, 0);
            std::vector<std::uint8_t> before = folder.read("dev.bin");
            std::vector<std::string> arguments = {"--device", "dev.bin", "--trace", "t.txt"};
            arguments.insert(arguments.end(), phase.options.begin(), phase.options.end());
            arguments.insert(arguments.end(), {"new", "1"});
            EXPECT_EQ(signalled_run(folder, arguments, phase.input, phase.mark, signal), signal);
            EXPECT_TRUE(folder.read_text("err.txt").ends_with(phase.says))
                << folder.read_text("err.txt");
            EXPECT_FALSE(folder.exists("dev.bin.tkldr-tmp"));
            EXPECT_FALSE(folder.exists("old.img"));
            if (phase.new_image) {
                ASSERT_EQ(
                    run_tool(folder, {"--from-device", "dev.bin", "--image", "slot.img"}).status,
                    0);
                EXPECT_EQ(folder.read("slot.img"), folder.read("new.img"));
                // The history knows it too: the undo puts the old stencil back.
                ASSERT_EQ(run_tool(folder, {"--check", "--image", "was.img", "old"}).status, 0);
                ASSERT_EQ(run_tool(folder, {"--device", "dev.bin", "--undo", "1"}, "y").status, 0);
                ASSERT_EQ(
                    run_tool(folder, {"--from-device", "dev.bin", "--image", "slot.img"}).status,
                    0);
                EXPECT_EQ(folder.read("slot.img"), folder.read("was.img"));
            } else {
                EXPECT_EQ(folder.read("dev.bin"), before) << "byte for byte";
            }
        }
    }
    ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);
}

// A signal during the image's write itself. The trace is a pipe held to one
// page and read no further once the write frame is in it, so the run stands
// still inside the write until the signal comes; the pipe is then drained so
// that the trace can take its last line.
TEST(Endings, ASignalDuringTheWriteLeavesTheOldMemory) {
    ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        Folder folder;
        folder.write("y.txt", std::string("y"));
        folder.write("old.tpd", stencil_of_size(520, 'o'));
        folder.write("new.tpd", stencil_of_size(600, 'n'));
        ASSERT_EQ(run_tool(folder, {"--device", "dev.bin", "old", "1"}, "y").status, 0);
        std::vector<std::uint8_t> before = folder.read("dev.bin");
        std::string fifo = (folder / "t.fifo").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int trace = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(trace, 0);
        ASSERT_GE(::fcntl(trace, F_SETPIPE_SZ, 4096), 0);

        pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(folder.path().c_str()) != 0) ::_exit(127);
            ::setenv("XDG_STATE_HOME", (folder / ".state").c_str(), 1);
            int in = ::open("y.txt", O_RDONLY), out = ::open("/dev/null", O_WRONLY),
                err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) ::_exit(127);
            ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
            const char* argv[] = {TKLDR_BINARY, "--device", "dev.bin", "--trace",
                                  "t.fifo",     "new",      "1",       nullptr};
            ::execv(TKLDR_BINARY, const_cast<char* const*>(argv));
            ::_exit(127);
        }
        // Read until the write frame's line, then no more.
        std::string seen;
        char buffer[512];
        for (int waits = 0; waits < 1000 && seen.find("write 0001 count") == std::string::npos;) {
            pollfd ready{trace, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0) {
                ++waits;
                continue;
            }
            ssize_t got = ::read(trace, buffer, sizeof buffer);
            if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
            if (got <= 0) ++waits;
        }
        EXPECT_NE(seen.find("write 0001 count"), std::string::npos) << seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(child, signal);
        // Drained to its end, so that the run can end.
        for (int waits = 0; waits < 1000;) {
            pollfd ready{trace, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0) {
                ++waits;
                continue;
            }
            ssize_t got = ::read(trace, buffer, sizeof buffer);
            if (got == 0) break;
            if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(trace);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(folder.read_text("err.txt").ends_with("tkldr: nothing was written\n"))
            << folder.read_text("err.txt");
        EXPECT_EQ(folder.read("dev.bin"), before) << "byte for byte";
        EXPECT_FALSE(folder.exists("dev.bin.tkldr-tmp"));
        EXPECT_NE(seen.find("ended by SIG"), std::string::npos) << seen.substr(seen.size() - 200);
        EXPECT_TRUE(seen.ends_with("\n"));
        // Cut off inside the write: not all of its two settings a byte went out.
        std::size_t settings = 0;
        for (std::size_t at = seen.find("write 0001 count");
             (at = seen.find(" setting ", at + 1)) != std::string::npos;)
            ++settings;
        EXPECT_GT(settings, 0u);
        EXPECT_LT(settings, 2 * 600u);
    }
}

// A signal that comes while the run ends, after the touchpad has its new
// image: here SIGPIPE, from the final screen's write into a pipe whose
// reader is gone. Standard error still says what the slot holds, as the
// run's own end would have said it, and the device file holds that.
TEST(Endings, ASignalWhileTheRunEndsSaysWhatTheSlotHolds) {
    ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1);
    struct Ending {
        std::vector<std::string> options;
        std::string says;
    } endings[] = {
        {{}, "tkldr: slot 1 holds the new stencil, not verified\n"},
        {{"--verify"}, "tkldr: slot 1 holds the new stencil (verified)\n"},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.options.empty() ? "a normal run" : ending.options.front());
        Folder folder;
        folder.write("y.txt", std::string("y"));
        folder.write("new.tpd", stencil_of_size(600, 'n'));
        ASSERT_EQ(run_tool(folder, {"--check", "--image", "new.img", "new"}).status, 0);
        int screen[2];
        ASSERT_EQ(::pipe(screen), 0);
        pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(folder.path().c_str()) != 0) ::_exit(127);
            ::setenv("XDG_STATE_HOME", (folder / ".state").c_str(), 1);
            ::signal(SIGPIPE, SIG_DFL);
            int in = ::open("y.txt", O_RDONLY),
                err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || err < 0) ::_exit(127);
            ::dup2(in, 0), ::dup2(screen[1], 1), ::dup2(err, 2);
            ::close(screen[0]);
            std::vector<char*> argv{const_cast<char*>(TKLDR_BINARY)};
            std::vector<std::string> arguments = {"--device", "dev.bin"};
            arguments.insert(arguments.end(), ending.options.begin(), ending.options.end());
            arguments.insert(arguments.end(), {"new", "1"});
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TKLDR_BINARY, argv.data());
            ::_exit(127);
        }
        ::close(screen[0]);
        ::close(screen[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGPIPE);
        std::string err = folder.read_text("err.txt");
        EXPECT_NE(err.find("tkldr: the run was ended by SIGPIPE"), std::string::npos) << err;
        EXPECT_TRUE(err.ends_with(ending.says)) << err;
        ASSERT_EQ(run_tool(folder, {"--from-device", "dev.bin", "--image", "slot.img"}).status, 0);
        EXPECT_EQ(folder.read("slot.img"), folder.read("new.img"));
    }
}

} // namespace
