// SPDX-License-Identifier: MIT
// The command line and the run of the program.
#pragma once

#include <optional>
#include <string>

#include "quib/quib.h"

namespace quib {

// The program: prints the banner, reads the options, opens the streams,
// converts, closes the streams. Returns the exit status: 0, 1 (a file could not
// be opened, the input could not be read, or standard output is the input
// file), or -1 (the output, or the usage text, could not be written), which the
// process reports as 255. Every message goes to standard output, but the one
// that refuses to write the input file into itself, which goes to standard
// error.
int cli_main(int argc, char** argv);

// What `show_usage` adds to the messages.
enum class Usage : bool {
  banner,  // the two lines printed first on every run
  help,    // the usage text of -?
};

// Adds the banner or the usage text to `said`.
void show_usage(Usage what, std::string& said);

// The format that a format letter (the third character of `option`, one of
// "rht") or else the extension of `name` selects, or none. Either may be
// null. Adds "Invalid filename" to `said` when the name has no dot.
std::optional<Format> select_format(const char* option, const char* name, std::string& said);

}  // namespace quib
