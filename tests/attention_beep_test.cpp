// The beep that calls the operator to the touchpad: three tones of 50 ms,
// 100 ms apart, before the run waits for Shift + Load. Timed from the trace's
// own stamps. A pause never ends early, so the lower bounds are exact; a
// loaded machine only makes the pauses longer, so the upper bounds are
// generous, and the tones must still be the shorter of the two.

#include "support/run_tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Event {
    double ms;
    std::string text;
};

std::vector<Event> read_trace(const std::string& text) {
    std::vector<Event> events;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Event event;
        fields >> event.ms >> std::ws;
        std::getline(fields, event.text);
        events.push_back(event);
    }
    return events;
}

TEST(AttentionBeep, ThreeTonesOf50MsWith100MsBetweenThemBeforeTheWait) {
    // The real pauses, which the suite takes out for the tests that only wait on them.
    ::unsetenv("TKLDR_EMULATOR_PAUSE_SCALE");
    test::Folder folder;
    folder.write("s.tpd", test::crlf_lines({"<0>", "<DELAY=20>", "<1>A"}));
    test::Outcome outcome = test::run_tool(folder, {"--trace", "t.txt", "s", "1"}, "y");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<Event> events = read_trace(folder.read_text("t.txt"));

    // The tones up to the operator's answer, the y that the wait takes.
    std::vector<Event> tones;
    bool answered = false;
    for (const Event& event : events) {
        if (event.text.rfind("key ", 0) == 0) {
            answered = true;
            break;
        }
        if (event.text.rfind("tone ", 0) == 0) tones.push_back(event);
    }
    ASSERT_TRUE(answered) << "the trace shows no answer from the operator";
    ASSERT_EQ(tones.size(), 6u) << folder.read_text("t.txt");
    double shortest_tone = 1e9, shortest_silence = 1e9;
    for (std::size_t i = 0; i < tones.size(); i += 2) {
        EXPECT_EQ(tones[i].text.rfind("tone on ", 0), 0u) << tones[i].text;
        EXPECT_EQ(tones[i].text, tones[0].text) << "one pitch for all three";
        EXPECT_EQ(tones[i + 1].text, "tone off");
        const double tone = tones[i + 1].ms - tones[i].ms;
        EXPECT_GE(tone, 49.99) << "tone " << i / 2 + 1;
        EXPECT_LE(tone, 50 + 250) << "tone " << i / 2 + 1;
        shortest_tone = std::min(shortest_tone, tone);
        if (i + 2 < tones.size()) {
            const double silence = tones[i + 2].ms - tones[i + 1].ms;
            EXPECT_GE(silence, 99.99) << "silence after tone " << i / 2 + 1;
            EXPECT_LE(silence, 100 + 250) << "silence after tone " << i / 2 + 1;
            shortest_silence = std::min(shortest_silence, silence);
        }
    }
    EXPECT_LT(shortest_tone, shortest_silence);
}

} // namespace
