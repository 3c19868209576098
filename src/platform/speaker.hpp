// The PC speaker: the evdev speaker device where there is one, else the
// console's tone on a virtual terminal, else the terminal's bell (one ring
// a tone), else silence. Output that is not a terminal never gets a bell.
#pragma once

namespace platform {

void speaker_tone_on(unsigned hertz);
void speaker_tone_off();

// Turns a sounding tone off; async-signal-safe.
void speaker_emergency_off();

} // namespace platform
