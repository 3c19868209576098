// The way the download of today ends a run: it calls finish with a status
// and never returns. finish hands the status to end_run, the one way out,
// and exits with what that gives. This file goes once the download hands
// back an Outcome; nothing new calls it.
#pragma once

#include <cstdint>
#include <string>

struct Run;

[[noreturn]] void finish(std::uint8_t status);

// The run that finish ends; set by the driver before the line is used.
void finish_ends(const Run* run);

// Words for standard error about a failure that the screen does not explain
// (the keyboard line stopped answering); the reason of the next finish.
extern std::string finish_detail;
