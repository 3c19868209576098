// The way the stencil reader, the translator and the download of today end
// a run: they call finish with a status and never return. It hands the
// status to end_run, the one way out, and exits with what that gives.
// This file goes once the translation and the download hand back values
// (stencil::Result, device Outcome); nothing new calls it.
#pragma once

#include <cstdint>
#include <string>

struct Run;

[[noreturn]] void finish(std::uint8_t status);

// The run that finish ends; set by the driver before the stencil or the
// line is used.
void finish_ends(const Run* run);

struct StencilPlace;

// A fault in the stencil at the byte being read (line_error) or at `place`;
// `reason` says what, in the words of a stencil writer. The screen shows
// the current line number either way.
[[noreturn]] void line_error(const std::string& reason);
[[noreturn]] void line_error_at(const StencilPlace& place, const std::string& reason);

// The diagnostic of the last fault in the stencil; a harness that runs many
// translations in one process forgets it before each.
struct Diagnostic;
const Diagnostic& last_stencil_error();
void forget_stencil_error();

// Words for standard error about a failure that the screen does not explain
// (the keyboard line stopped answering); the reason of the next finish.
extern std::string finish_detail;

// How the program ends once finish is done; std::exit unless a harness that
// runs many translations in one process puts its own (which must not return).
extern void (*end_of_run)(int status);
