// Downloads into the emulated touchpad, run as the operator runs them. A
// device file made here sets up the touchpad's memory; the trace shows the
// commands the touchpad took and the bytes that followed them; the device
// file afterwards shows what it kept.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using test::crlf_lines;
using test::Folder;
using test::hex;
using test::run_tool;

constexpr std::size_t RAM_8K = 8192;
constexpr std::size_t RAM_32K = 32768;

// Device memory as a device file holds it: address A is byte A mod size.
struct Ram {
    std::vector<std::uint8_t> bytes;

    // A new device: its configuration block and firmware bytes, zeros elsewhere.
    static Ram fresh(std::size_t size = RAM_32K) {
        Ram ram{std::vector<std::uint8_t>(size, 0)};
        ram.put16(0x7F63, 0xFFFF); // memory_start, not yet settled
        // slot1_end: empty, just below the stencil memory of the model
        ram.put16(0x7F65, size == RAM_8K ? 0x6000 : 0x0000);
        ram.put16(0x7F67, 0x7F63); // slot2_start
        ram.put16(0x7F69, 0x7F62); // memory_top
        ram.put16(0x7F6B, 0x0400); // version
        ram.put(0x7FF1, {0xA5, 0x5A, 0x3C, 0xC3, 0x96});
        return ram;
    }
    std::uint8_t& at(std::uint32_t address) { return bytes[address % bytes.size()]; }
    Ram& put(std::uint32_t address, const std::vector<std::uint8_t>& values) {
        for (std::uint8_t value : values) at(address++) = value;
        return *this;
    }
    Ram& put16(std::uint16_t address, std::uint16_t value) {
        return put(address,
                   {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
    }
    std::uint16_t get16(std::uint16_t address) {
        return static_cast<std::uint16_t>(at(address) << 8 | at(address + 1u));
    }
};

const std::string HEADER = crlf_lines({"<0>", "<DELAY=20>"});

// A stencil of three lines whose image is `size` bytes: key 1 typing letters.
std::string stencil_of_size(std::size_t size) {
    if (size == 464) return HEADER + "<REM>";
    return HEADER + "<1>" + std::string(size - 465, 'a');
}

struct Event {
    double ms;
    std::string text;
};

// One write command as the touchpad took it, with the data bytes joined
// back from the typematic settings that followed its frame.
struct Write {
    std::uint16_t address = 0;
    std::size_t count = 0;
    std::vector<std::uint8_t> data;
    std::size_t settings_to_end = 0; // setting lines after the frame, up to "end"
};

struct Result {
    test::Outcome outcome;
    std::vector<Event> trace;
    std::vector<std::uint8_t> image;  // as translated (--image)
    std::vector<std::uint8_t> device; // the device file afterwards; empty when missing

    // read, write and end lines: reads with their answer, short writes with
    // their data, the image write with its count.
    std::vector<std::string> commands() const;
    std::vector<Write> writes() const;
    std::vector<std::string> faults() const;
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const Event& e : trace) n += e.text.rfind(prefix, 0) == 0;
        return n;
    }
};

std::vector<Event> parse_trace(const std::string& text) {
    std::vector<Event> events;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('#')) continue;
        std::size_t start = line.find_first_not_of(' ');
        std::size_t space = line.find(' ', start);
        events.push_back({std::stod(line.substr(start, space - start)), line.substr(space + 1)});
    }
    return events;
}

std::vector<Write> Result::writes() const {
    std::vector<Write> writes;
    Write* open = nullptr;
    int low = -1;
    for (const Event& e : trace) {
        unsigned address = 0, count = 0, parameter = 0;
        if (std::sscanf(e.text.c_str(), "write %x count %u", &address, &count) == 2) {
            writes.push_back({static_cast<std::uint16_t>(address), count, {}, 0});
            open = &writes.back();
            low = -1;
        } else if (e.text == "end") {
            open = nullptr;
        } else if (open && std::sscanf(e.text.c_str(), "setting %x", &parameter) == 1) {
            ++open->settings_to_end;
            if (open->data.size() == open->count) continue;
            if (low < 0) {
                low = static_cast<int>(parameter);
            } else {
                open->data.push_back(static_cast<std::uint8_t>(low | parameter << 7));
                low = -1;
            }
        } else if (open && e.text.rfind("read ", 0) == 0) {
            open = nullptr;
        }
    }
    return writes;
}

std::vector<std::string> Result::commands() const {
    std::vector<std::string> lines;
    std::vector<Write> all = writes();
    std::size_t next_write = 0;
    for (const Event& e : trace) {
        if (e.text.rfind("read ", 0) == 0 || e.text == "end") {
            lines.push_back(e.text);
        } else if (e.text.rfind("write ", 0) == 0) {
            const Write& w = all.at(next_write++);
            lines.push_back(w.count <= 2 ? e.text.substr(0, 10) + ": " + hex(w.data) : e.text);
        }
    }
    return lines;
}

std::vector<std::string> Result::faults() const {
    std::vector<std::string> faults;
    for (const Event& e : trace)
        if (e.text.rfind("fault:", 0) == 0) faults.push_back(e.text);
    return faults;
}

// Runs "tkldr --device dev.bin --trace t.txt --image s.img [options] s SLOT"
// with `stencil` as s.tpd and `input` as the keystrokes.
Result download(const Folder& folder, const std::string& stencil, const std::string& slot,
                const std::string& input = "y", const std::vector<std::string>& options = {}) {
    folder.write("s.tpd", stencil);
    std::vector<std::string> arguments = {"--device", "dev.bin", "--trace",
                                          "t.txt",    "--image", "s.img"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("s");
    arguments.push_back(slot);
    Result run;
    run.outcome = run_tool(folder, arguments, input);
    run.trace = parse_trace(folder.read_text("t.txt"));
    run.image = folder.read("s.img");
    if (folder.exists("dev.bin")) run.device = folder.read("dev.bin");
    return run;
}

// The image as it must reach the device at `load`: defined key-table
// entries turned into device addresses, undefined ones left 00 00.
std::vector<std::uint8_t> relocated(std::vector<std::uint8_t> image, std::uint16_t load) {
    for (std::size_t at = 3; at < 463; at += 2) {
        unsigned entry = image.at(at) << 8 | image.at(at + 1);
        if (entry == 0) continue;
        entry = (entry + load) & 0xFFFF;
        image[at] = static_cast<std::uint8_t>(entry >> 8);
        image[at + 1] = static_cast<std::uint8_t>(entry);
    }
    return image;
}

// Where two byte strings part, for messages shorter than two whole dumps.
std::string first_difference(const std::vector<std::uint8_t>& got,
                             const std::vector<std::uint8_t>& expected) {
    for (std::size_t i = 0; i < got.size() || i < expected.size(); ++i) {
        if (i < got.size() && i < expected.size() && got[i] == expected[i]) continue;
        return "from byte " + std::to_string(i) + ": got " + hex(got, i, 8) + ", expected " +
               hex(expected, i, 8);
    }
    return "";
}

// The device must hold what it held before with every write of the run
// stored in it, and nothing else changed.
void expect_device_kept_the_writes(const Result& run, Ram before) {
    for (const Write& w : run.writes()) before.put(w.address, w.data);
    ASSERT_EQ(run.device.size(), before.bytes.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < run.device.size(); ++i) {
        if (run.device[i] == before.bytes[i]) continue;
        if (++differing <= 5)
            ADD_FAILURE() << "device byte 0x" << std::hex << i << " is 0x" << +run.device[i]
                          << ", expected 0x" << +before.bytes[i];
    }
    EXPECT_EQ(differing, 0u);
}

// A successful download: no protocol fault, and exactly image_size data
// bytes after the image's write frame, which are the relocated image.
void expect_image_sent(const Result& run, std::uint16_t load) {
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
    EXPECT_EQ(run.faults(), std::vector<std::string>{});
    std::vector<Write> writes = run.writes();
    ASSERT_FALSE(writes.empty());
    const Write& w = writes.back();
    EXPECT_EQ(w.address, load);
    EXPECT_EQ(w.count, run.image.size());
    // Two settings a data byte, then the six bytes of the end frame.
    EXPECT_EQ(w.settings_to_end, 2 * run.image.size() + 12);
    EXPECT_EQ(first_difference(w.data, relocated(run.image, load)), "");
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

const std::vector<std::string> VERSION = {"read 7F6B -> 04", "read 7F6C -> 00"};
const std::vector<std::string> START_UNSET = {"read 7F63 -> FF", "read 7F64 -> FF"};
const std::vector<std::string> START_0001 = {"read 7F63 -> 00", "read 7F64 -> 01"};
const std::vector<std::string> START_6001 = {"read 7F63 -> 60", "read 7F64 -> 01"};
// The probe on a new 32K device: the first pair differs.
const std::vector<std::string> PROBE_32K = {"read 5FF1 -> 00", "read 7FF1 -> A5",
                                            "write 7F63: 00 01"};
// On a new 8K device the firmware bytes show at both pages: all pairs equal.
const std::vector<std::string> PROBE_8K = {"read 5FF1 -> A5", "read 7FF1 -> A5",  "read 5FF2 -> 5A",
                                           "read 7FF2 -> 5A", "read 5FF3 -> 3C",  "read 7FF3 -> 3C",
                                           "read 5FF4 -> C3", "read 7FF4 -> C3",  "read 5FF5 -> 96",
                                           "read 7FF5 -> 96", "write 7F63: 60 01"};
const std::vector<std::string> SLOT2_START_NEW = {"read 7F67 -> 7F", "read 7F68 -> 63"};
const std::vector<std::string> TOP_AND_SLOT1_NEW = {"read 7F69 -> 7F", "read 7F6A -> 62",
                                                    "read 7F65 -> 00", "read 7F66 -> 00"};
// A new 8K device's slot 1 ends just below its stencil memory, at 0x6000.
const std::vector<std::string> TOP_AND_SLOT1_NEW_8K = {"read 7F69 -> 7F", "read 7F6A -> 62",
                                                       "read 7F65 -> 60", "read 7F66 -> 00"};
// 464 bytes into slot 1 at 0x0001, 0x200 bytes into slot 2 below 0x7F62.
const std::vector<std::string> IMAGE_AT_0001 = {"write 7F65: 01 D0", "write 0001 count 464", "end"};
const std::vector<std::string> IMAGE_AT_7D63 = {"write 7F67: 7D 63", "write 7D63 count 512", "end"};

struct Case {
    std::string what;
    std::optional<Ram> before; // none: no device file, the tool makes a new one
    std::string slot;
    std::size_t size; // of the image
    int status;
    std::vector<std::string> commands;
    std::uint16_t load = 0; // where the image goes, for status 0
    std::vector<std::string> options = {};
};

void check(const Case& c) {
    SCOPED_TRACE(c.what);
    Folder folder;
    if (c.before) folder.write("dev.bin", c.before->bytes);
    Result run = download(folder, stencil_of_size(c.size), c.slot, "y", c.options);
    ASSERT_EQ(run.image.size(), c.size);
    EXPECT_EQ(run.outcome.status, c.status) << run.outcome.err;
    EXPECT_EQ(run.commands(), c.commands);
    EXPECT_EQ(run.faults(), std::vector<std::string>{});
    // A device the tool made is a new one, 8K where the options say so.
    bool small = c.options == std::vector<std::string>{"--device-size", "8K"};
    expect_device_kept_the_writes(run, c.before ? *c.before : Ram::fresh(small ? RAM_8K : RAM_32K));
    if (c.status == 0) expect_image_sent(run, c.load);
}

TEST(Download, CommandSequences) {
    Ram start_0001 = Ram::fresh().put16(0x7F63, 0x0001);
    Ram start_6001 = Ram::fresh().put16(0x7F63, 0x6001);
    // A zeroed memory_start; the first three probe pairs match, the fourth not.
    Ram late_mismatch = Ram::fresh().put16(0x7F63, 0x0000).put(0x5FF1, {0xA5, 0x5A, 0x3C});
    const std::vector<Case> cases = {
        {"new 32K device, slot 1", std::nullopt, "1", 464, 0,
         join({VERSION, START_UNSET, PROBE_32K, SLOT2_START_NEW, IMAGE_AT_0001}), 0x0001},
        {"new 8K device, slot 2",
         std::nullopt,
         "2",
         0x200,
         0,
         join({VERSION, START_UNSET, PROBE_8K, TOP_AND_SLOT1_NEW_8K, IMAGE_AT_7D63}),
         0x7D63,
         {"--device-size", "8K"}},
        {"memory_start 0x0001, slot 1", start_0001, "1", 464, 0,
         join({VERSION, START_0001, SLOT2_START_NEW, IMAGE_AT_0001}), 0x0001},
        {"memory_start 0x6001, slot 2", start_6001, "2", 0x200, 0,
         join({VERSION, START_6001, TOP_AND_SLOT1_NEW, IMAGE_AT_7D63}), 0x7D63},
        {"memory_start 0x0000, probe stops at the fourth pair", late_mismatch, "1", 464, 0,
         join({VERSION,
               {"read 7F63 -> 00", "read 7F64 -> 00", "read 5FF1 -> A5", "read 7FF1 -> A5",
                "read 5FF2 -> 5A", "read 7FF2 -> 5A", "read 5FF3 -> 3C", "read 7FF3 -> 3C",
                "read 5FF4 -> 00", "read 7FF4 -> C3", "write 7F63: 00 01"},
               SLOT2_START_NEW,
               IMAGE_AT_0001}),
         0x0001},
    };
    for (const Case& c : cases) check(c);
}

TEST(Download, RefusalsAndTheirBoundaries) {
    Ram base = Ram::fresh().put16(0x7F63, 0x0001);
    auto with = [&](std::uint16_t field, std::uint16_t value) {
        return Ram(base).put16(field, value);
    };
    auto byte = [](unsigned value) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", value & 0xFF);
        return std::string(text);
    };
    // slot 1 reads slot2_start; slot 2 reads memory_top and slot1_end.
    auto slot1 = [&](unsigned slot2_start) {
        return join({VERSION,
                     START_0001,
                     {"read 7F67 -> " + byte(slot2_start >> 8),
                      "read 7F68 -> " + byte(slot2_start & 0xFF)}});
    };
    auto slot2 = [&](unsigned top, unsigned slot1_end) {
        return join(
            {VERSION,
             START_0001,
             {"read 7F69 -> " + byte(top >> 8), "read 7F6A -> " + byte(top & 0xFF),
              "read 7F65 -> " + byte(slot1_end >> 8), "read 7F66 -> " + byte(slot1_end & 0xFF)}});
    };
    const std::vector<Case> cases = {
        {"version 04 01",
         with(0x7F6B, 0x0401),
         "1",
         464,
         3,
         {"read 7F6B -> 04", "read 7F6C -> 01"}},
        {"version 03 00",
         with(0x7F6B, 0x0300),
         "2",
         464,
         3,
         {"read 7F6B -> 03", "read 7F6C -> 00"}},
        // Slot 1 of 464 bytes at 0x0001 ends at 0x01D0.
        {"slot 1 ends on slot2_start", with(0x7F67, 0x01D0), "1", 464, 5, slot1(0x01D0)},
        {"slot 1 ends just below slot2_start", with(0x7F67, 0x01D1), "1", 464, 0,
         join({slot1(0x01D1), IMAGE_AT_0001}), 0x0001},
        // Slot 2 of 0x200 bytes below 0x7F62 starts at 0x7D63.
        {"slot 2 starts on slot1_end", with(0x7F65, 0x7D63), "2", 0x200, 5, slot2(0x7F62, 0x7D63)},
        {"slot 2 starts just above slot1_end", with(0x7F65, 0x7D62), "2", 0x200, 0,
         join({slot2(0x7F62, 0x7D62), IMAGE_AT_7D63}), 0x7D63},
        // Its start would wrap to 0xFFFF, above any slot1_end.
        {"slot 2 image longer than memory_top", with(0x7F69, 0x01CE), "2", 464, 5,
         slot2(0x01CE, 0x0000)},
        // Refused after the probe: only memory_start has been written.
        {"new device, slot 2, largest image", std::nullopt, "2", 32768, 5,
         join({VERSION, START_UNSET, PROBE_32K, TOP_AND_SLOT1_NEW})},
        {"new device, slot 1 one byte too long", std::nullopt, "1", 32611, 5,
         join({VERSION, START_UNSET, PROBE_32K, SLOT2_START_NEW})},
    };
    for (const Case& c : cases) check(c);
}

TEST(Download, KeyTableIsRelocatedToTheLoadAddress) {
    // Keys 1, 3 and 230 defined (entries 464, 466, 468), the others not.
    const std::string stencil = HEADER + "<1>a<3>b<230>c";
    struct Relocation {
        std::string what;
        Ram before;
        std::string slot;
        std::uint16_t load;
        std::string keys_1_to_3, key_230;
    };
    const std::vector<Relocation> cases = {
        {"slot 1 at 0x0001", Ram::fresh().put16(0x7F63, 0x0001), "1", 0x0001, "01 D1 00 00 01 D3",
         "01 D5"},
        {"slot 1 at 0x6001", Ram::fresh().put16(0x7F63, 0x6001), "1", 0x6001, "61 D1 00 00 61 D3",
         "61 D5"},
        {"slot 1 at 0x6001 of an 8K device", Ram::fresh(RAM_8K).put16(0x7F63, 0x6001), "1", 0x6001,
         "61 D1 00 00 61 D3", "61 D5"},
        // 470 bytes ending at 0x7F62.
        {"slot 2 at 0x7D8D", Ram::fresh().put16(0x7F63, 0x0001), "2", 0x7D8D, "7F 5D 00 00 7F 5F",
         "7F 61"},
    };
    for (const Relocation& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        folder.write("dev.bin", c.before.bytes);
        Result run = download(folder, stencil, c.slot);
        ASSERT_EQ(run.image.size(), 470u);
        expect_image_sent(run, c.load);
        expect_device_kept_the_writes(run, c.before);
        Ram after{run.device};
        auto stored = [&](std::size_t offset, std::size_t count) {
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 0; i < count; ++i) bytes.push_back(after.at(c.load + offset + i));
            return hex(bytes);
        };
        EXPECT_EQ(stored(0, 3), hex(run.image, 0, 3)); // header
        EXPECT_EQ(stored(3, 6), c.keys_1_to_3);
        EXPECT_EQ(stored(461, 2), c.key_230);
        EXPECT_EQ(stored(9, 452), hex(std::vector<std::uint8_t>(452, 0))); // keys 4 to 229
        EXPECT_EQ(stored(463, 7), hex(run.image, 463));                    // definitions
    }
}

// The final screen of a run whose standard output is a file.
std::string screen(const std::string& notice, const std::string& tail) {
    return "\n"
           "ALVEX TOLVERAN (tm) CONFIGURATION SOFTWARE\n"
           "VER 4.2  FOR 'AT'  PROGRAMMABLE  TOUCHPADS\n" +
           notice +
           "\n\n"
           "TRANSLATION IN PROGRESS\n"
           "TRANSLATION LINE NUMBER: 3\n"
           "\n"
           "PRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE\n" +
           tail;
}

std::string notice(const std::string& model, const std::string& device,
                   const std::string& slot = "1") {
    return "LINK: EMULATED " + model + " " + device + ", SLOT " + slot + ", Y=LOAD";
}

std::string progress(std::size_t size) {
    return "\n"
           "COMPUTING ADDRESS       463\n"
           "BYTES TRANSFERED        " +
           std::to_string(size) + "\n\nDOWNLOAD SUCCESSFUL\n";
}

TEST(Download, WholeScreens) {
    struct Shown {
        std::optional<Ram> before;
        std::string slot;
        std::size_t size;
        int status;
        std::string tail;
        std::string err = ""; // standard error: what the screen cannot say
    };
    const std::vector<Shown> cases = {
        {std::nullopt, "1", 464, 0, progress(464)},
        // The largest image that slot 1 of a new device takes: it ends at 0x7F62.
        {std::nullopt, "1", 32610, 0, progress(32610)},
        {std::nullopt, "1", 32611, 5, "\n\nINSUFFICIENT MEMORY IN THE TOLVERAN\n",
         "tkldr: the image needs 32611 bytes; slot 1 has 32610 (0x0001 to 0x7F62)\n"},
        {Ram::fresh().put16(0x7F6B, 0x0401), "2", 464, 3, "\n\nINCOMPATIBLE VERSION\n"},
    };
    for (const Shown& c : cases) {
        SCOPED_TRACE(c.size);
        Folder folder;
        if (c.before) folder.write("dev.bin", c.before->bytes);
        Result run = download(folder, stencil_of_size(c.size), c.slot);
        EXPECT_EQ(run.outcome.status, c.status) << run.outcome.err;
        EXPECT_EQ(run.outcome.out, screen(notice("32K", "dev.bin", c.slot), c.tail));
        EXPECT_EQ(run.outcome.err, c.err);
    }
}

TEST(Download, SlotsShareOneDeviceAcrossRuns) {
    Folder folder;
    // Slot 1 of 1000 bytes: 0x0001 to 0x03E8, the probe settles memory_start.
    Result first = download(folder, stencil_of_size(1000), "1");
    expect_image_sent(first, 0x0001);
    Ram device{first.device};
    EXPECT_EQ(device.get16(0x7F63), 0x0001);
    EXPECT_EQ(device.get16(0x7F65), 0x03E8);

    // Slot 2 of 0x7000 bytes: 0x0F63 to 0x7F62, slot 1 left alone.
    Result second = download(folder, stencil_of_size(0x7000), "2");
    expect_image_sent(second, 0x0F63);
    expect_device_kept_the_writes(second, device);
    device = Ram{second.device};
    EXPECT_EQ(device.get16(0x7F67), 0x0F63);
    EXPECT_EQ(second.count("read 5FF1"), 0u) << "memory_start was settled";

    struct Next {
        std::string slot;
        std::size_t size;
        int status;
        std::uint16_t load;
    };
    const std::vector<Next> next = {
        {"1", 3939, 5, 0},        // would end on slot 2's first byte, 0x0F63
        {"1", 3938, 0, 0x0001},   // ends just below it, at 0x0F62
        {"2", 0x7001, 5, 0},      // would start on slot 1's new last byte
        {"2", 0x7000, 0, 0x0F63}, // starts just above it
    };
    for (const Next& n : next) {
        SCOPED_TRACE(n.size);
        Result run = download(folder, stencil_of_size(n.size), n.slot);
        EXPECT_EQ(run.outcome.status, n.status);
        EXPECT_EQ(run.faults(), std::vector<std::string>{});
        expect_device_kept_the_writes(run, device);
        if (n.status == 0)
            expect_image_sent(run, n.load);
        else
            EXPECT_EQ(run.count("write"), 0u);
        device = Ram{run.device};
    }
    EXPECT_EQ(device.get16(0x7F65), 0x0F62);
    EXPECT_EQ(device.get16(0x7F67), 0x0F63);
}

TEST(Download, KeystrokeInput) {
    Folder folder;
    // Input ends while the tool waits for the operator: nothing reaches the
    // device, so no device file is made.
    Result closed = download(folder, stencil_of_size(464), "1", "");
    EXPECT_EQ(closed.outcome.status, 7);
    EXPECT_EQ(closed.outcome.out, screen(notice("32K", "dev.bin"), "\n\nKEYBOARD INPUT CLOSED\n"));
    EXPECT_FALSE(folder.exists("dev.bin"));
    EXPECT_EQ(closed.count("setting"), 0u);

    // Keys before the Y are read and ignored; after it, every key read is a
    // letter the touchpad typed, in the order it typed them.
    Result ahead = download(folder, stencil_of_size(464), "1", "xq\ny");
    expect_image_sent(ahead, 0x0001);
    std::vector<std::string> expected = {"key x", "key q", "key 0x0A", "key y"}, keys;
    for (const Event& e : ahead.trace) {
        if (e.text.rfind("type ", 0) == 0) expected.push_back("key " + e.text.substr(5));
        if (e.text.rfind("key ", 0) == 0) keys.push_back(e.text);
    }
    EXPECT_EQ(keys, expected);
}

ino_t inode_of(const Folder& folder, const std::string& name) {
    struct stat status {};
    return ::stat((folder / name).c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(Download, DeviceFiles) {
    // Of another size: refused before anything is sent, file untouched.
    for (std::size_t size : {0u, 100u, 16384u, 32769u}) {
        SCOPED_TRACE(size);
        Folder folder;
        const std::vector<std::uint8_t> odd(size, 0x5A);
        folder.write("dev.bin", odd);
        ino_t inode = inode_of(folder, "dev.bin");
        Result run = download(folder, stencil_of_size(464), "1");
        EXPECT_EQ(run.outcome.status, 8);
        EXPECT_EQ(run.outcome.out, "");
        EXPECT_EQ(run.outcome.err, "tkldr: device file dev.bin holds " + std::to_string(size) +
                                       " bytes; a device file holds 8192 or 32768\n");
        EXPECT_TRUE(run.trace.empty());
        EXPECT_EQ(run.device, odd);
        EXPECT_EQ(inode_of(folder, "dev.bin"), inode);
    }

    // A missing file is made only by a run that reached the device.
    Folder folder;
    EXPECT_EQ(run_tool(folder, {"--device", "dev.bin", "missing"}, "y").status, 1);
    EXPECT_EQ(download(folder, HEADER + ">", "1").outcome.status, 2);
    EXPECT_FALSE(folder.exists("dev.bin"));

    const std::vector<std::uint8_t> kept = Ram::fresh(RAM_8K).bytes;
    folder.write("dev.bin", kept);
    ino_t inode = inode_of(folder, "dev.bin");
    EXPECT_EQ(download(folder, HEADER + ">", "1").outcome.status, 2);
    EXPECT_EQ(folder.read("dev.bin"), kept);
    EXPECT_EQ(inode_of(folder, "dev.bin"), inode) << "a failed translation rewrote the device";

    // The file's size is the model of a kept device: --device-size of the
    // other size is refused, naming it, and nothing is sent.
    Result refused = download(folder, stencil_of_size(464), "1", "y", {"--device-size", "32K"});
    EXPECT_EQ(refused.outcome.status, 8);
    EXPECT_EQ(refused.outcome.err,
              "tkldr: device file dev.bin holds 8192 bytes (an 8K touchpad), not the 32768 that "
              "--device-size asks for; nothing was sent\n");
    EXPECT_EQ(refused.outcome.out, "");
    EXPECT_EQ(folder.read("dev.bin"), kept);
    Result run = download(folder, stencil_of_size(464), "1");
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.device.size(), RAM_8K);
    EXPECT_NE(run.outcome.out.find(notice("8K", "dev.bin") + "\n"), std::string::npos);
    EXPECT_EQ(Ram{run.device}.get16(0x7F63), 0x6001);
}

} // namespace

namespace {

// Reads back cost a frame pause each; these tests take the emulator's
// pauses down to nothing, as its knob for tests allows.
class ReadBack : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TKLDR_EMULATOR_PAUSE_SCALE", "0", 1); }
    void TearDown() override { ::unsetenv("TKLDR_EMULATOR_PAUSE_SCALE"); }
};

std::string read_line(std::uint16_t address, std::uint8_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "read %04X -> %02X", address, value);
    return text;
}

// The commands after the image's write frame.
std::vector<std::string> after_image(const Result& run, std::size_t image_size) {
    std::vector<std::string> commands = run.commands();
    std::string image_write = "count " + std::to_string(image_size);
    auto at = std::find_if(commands.begin(), commands.end(),
                           [&](const std::string& c) { return c.ends_with(image_write); });
    return at == commands.end() ? std::vector<std::string>{}
                                : std::vector<std::string>(at + 1, commands.end());
}

TEST_F(ReadBack, AVerifiedDownloadReadsEveryByteItWroteBeforeTheEndFrame) {
    struct Case {
        std::string slot;
        std::uint16_t load;
        std::uint16_t boundary_field;
        std::uint16_t boundary;
    };
    const std::size_t size = 600;
    for (const Case& c : {Case{"1", 0x0001, 0x7F65, 0x0258}, Case{"2", 0x7D0B, 0x7F67, 0x7D0B}}) {
        SCOPED_TRACE("slot " + c.slot);
        Folder plain_folder, folder;
        Result plain = download(plain_folder, stencil_of_size(size), c.slot);
        Result run = download(folder, stencil_of_size(size), c.slot, "y", {"--verify"});
        EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
        EXPECT_EQ(run.faults(), std::vector<std::string>{});
        std::vector<std::string> expected;
        std::vector<std::uint8_t> sent = relocated(run.image, c.load);
        for (std::size_t i = 0; i < sent.size(); ++i)
            expected.push_back(read_line(static_cast<std::uint16_t>(c.load + i), sent[i]));
        // A new device: the probe wrote the memory start, which is read back too.
        expected.push_back(read_line(0x7F63, 0x00));
        expected.push_back(read_line(0x7F64, 0x01));
        expected.push_back(read_line(c.boundary_field, c.boundary >> 8));
        expected.push_back(read_line(c.boundary_field + 1, c.boundary & 0xFF));
        expected.push_back("end");
        EXPECT_EQ(after_image(run, size), expected);
        // Up to the image, the same commands as a download without --verify.
        std::vector<std::string> commands = run.commands();
        commands.resize(commands.size() - expected.size());
        std::vector<std::string> unverified = plain.commands();
        unverified.pop_back();
        EXPECT_EQ(commands, unverified);
        EXPECT_EQ(run.device, plain.device);
        EXPECT_NE(run.outcome.out.find("\nVERIFIED 604 BYTES: THE TOLVERAN HOLDS WHAT WAS SENT\n\n"
                                       "DOWNLOAD SUCCESSFUL\n"),
                  std::string::npos)
            << run.outcome.out;
    }
}

TEST_F(ReadBack, ACorruptedByteFailsTheVerifyAndNothingElse) {
    struct Case {
        std::uint16_t address;
        int wrote; // into a new 32K touchpad, a 600-byte image in slot 1; -1: an image byte
    };
    std::uint8_t image_byte = 0;
    // An image byte, the memory start that the probe wrote, the boundary.
    for (const Case& c : {Case{0x01D2, -1}, Case{0x7F63, 0x00}, Case{0x7F65, 0x02}}) {
        char fault[32];
        std::snprintf(fault, sizeof fault, "emulator=corrupt@0x%04X", c.address);
        SCOPED_TRACE(fault);
        Folder folder;
        Result run =
            download(folder, stencil_of_size(600), "1", "y", {"--link", fault, "--verify"});
        if (c.wrote < 0) image_byte = relocated(run.image, 0x0001).at(c.address - 1);
        const std::uint8_t wrote = c.wrote < 0 ? image_byte : static_cast<std::uint8_t>(c.wrote);
        char text[80];
        std::snprintf(text, sizeof text,
                      "VERIFY FAILED AT %04X: WROTE %02X, READ %02X; 1 BYTE DIFFERS", c.address,
                      wrote, static_cast<std::uint8_t>(~wrote));
        EXPECT_EQ(run.outcome.status, 12);
        EXPECT_EQ(run.outcome.err, "tkldr: " + std::string(text) +
                                       "\ntkldr: slot 1 may hold part of the new stencil: download "
                                       "it again\n");
        EXPECT_NE(run.outcome.out.find(std::string(text) + "\n\n\nVERIFY FAILED\n"),
                  std::string::npos)
            << run.outcome.out;
        EXPECT_EQ(run.commands().back(), "end") << "the end frame goes out all the same";
    }

    // Without --verify the download is blind, as it always was.
    Folder blind_folder;
    Result blind = download(blind_folder, stencil_of_size(600), "1", "y",
                            {"--link", "emulator=corrupt@0x01D2"});
    EXPECT_EQ(blind.outcome.status, 0) << blind.outcome.err;
    EXPECT_EQ(after_image(blind, 600), std::vector<std::string>{"end"});
    EXPECT_EQ(Ram{blind.device}.at(0x01D2), static_cast<std::uint8_t>(~image_byte));
}

// A touchpad that stops answering, or loses a letter, ends the run with
// status 9 and says which, and what the slot then holds; it never shows
// DOWNLOAD SUCCESSFUL.
TEST_F(ReadBack, ATouchpadThatStopsAnsweringEndsTheRun) {
    struct Case {
        std::string fault;
        std::string says;
    };
    const std::string lost = "the emulated touchpad typed one answer letter to the read of ";
    const std::string mute = "the emulated touchpad stopped answering: no answer letter to the "
                             "read of ";
    for (const Case& c : {
             Case{"lose@7F6B",
                  lost + "7F6B, and its second never came\ntkldr: nothing was written"},
             Case{"mute@7F67", mute + "7F67\ntkldr: nothing was written"},
             Case{"mute@0x0010", mute + "0010\ntkldr: slot 1 holds the new stencil, not verified"},
         }) {
        SCOPED_TRACE(c.fault);
        Folder folder;
        Result run = download(folder, stencil_of_size(600), "1", "y",
                              {"--verify", "--link", "emulator=" + c.fault});
        EXPECT_EQ(run.outcome.status, 9);
        EXPECT_EQ(run.outcome.err, "tkldr: " + c.says + "\n");
        EXPECT_EQ(run.outcome.out.find("DOWNLOAD SUCCESSFUL"), std::string::npos);
    }
}

// A slot-2 image that would start below memory_start lands where no
// stencil memory is (in an 8K touchpad, its own top again): refused, and
// the touchpad takes the next image as before.
TEST_F(ReadBack, AnOversizeSlot2ImageIsRefusedOnAn8KTouchpad) {
    for (std::size_t size : {9000u, 8100u}) {
        SCOPED_TRACE(size);
        Folder folder;
        Result refused = download(folder, stencil_of_size(size), "2", "y", {"--device-size", "8K"});
        EXPECT_EQ(refused.outcome.status, 5);
        Ram after{refused.device};
        Ram expected = Ram::fresh(RAM_8K).put16(0x7F63, 0x6001);
        EXPECT_EQ(after.bytes, expected.bytes) << "only memory_start was written";
        Result next = download(folder, stencil_of_size(600), "2");
        expect_image_sent(next, 0x7D0B);
        EXPECT_EQ(Ram{next.device}.get16(0x7F63), 0x6001);
        EXPECT_EQ(Ram{next.device}.at(0x7FF1), 0xA5) << "the firmware bytes stay";
    }
}

} // namespace
