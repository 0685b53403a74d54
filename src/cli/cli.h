// The command line and the run of the program.
#pragma once

#include <cstdint>

namespace quib {

// The program: prints the banner, reads the options, opens the streams,
// converts, closes the streams. Returns the exit status: 0, 1 (a file could not
// be opened, or the input could not be read), or -1 (the output could not be
// written), which the process reports as 255. Every message goes to standard
// output.
int cli_main(int argc, char** argv);

// Mode 0 prints the banner, mode 1 the usage text; any other mode nothing.
void show_usage(int mode);

// The format that a format letter (the third character of `option`, one of
// "rht") or else the extension of `name` selects, or -1. Either may be null.
// Prints "Invalid filename" when the name has no dot.
std::int16_t select_format(const char* option, const char* name);

}  // namespace quib
