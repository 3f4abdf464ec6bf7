// veqpack started from Explorer, and its help and version on request.
//
// In a console window of its own (platform_console_is_own), veqpack waits
// for Enter at its end, as unveq does: after the usage text when it was
// double-clicked, which then tells how to use it by dropping. A folder
// dropped on it is packed into FOLDER.veq beside the folder, by a run of its
// own in the same window (so the plain run, its texts and its errors stay
// exactly what they are), after asking before an existing file of that name
// is replaced; the window ends with a line saying how it went. Several
// folders dropped at once are packed so in turn.
#pragma once

#include <cstddef>

#include "cli/help_request.h"

// What the Windows build adds to veqpack's usage text.
extern const char pack_usage_windows_lines[];

// Called first by the front end with the command line: prints the version
// and ends the run when asked to; in a window of its own, holds the window,
// and packs what was dropped and ends the run. Otherwise writes `banner`
// (except in the run for one dropped folder, whose window showed it) and
// returns whether the usage text is asked for.
HelpRequest start_pack_run(int argc, char** argv, const char* banner, size_t banner_length);
