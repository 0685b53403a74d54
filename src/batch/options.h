// SPDX-License-Identifier: MIT
// The command line of quib.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quib/quib.h"

namespace quib::batch {

constexpr int kUsageError = 2;

struct Settings {
  Format to = Format::html;          // -t; else from -o's extension, else HTML
  std::optional<Format> from;        // -f; otherwise from each input
  Options options;                   // -s
  std::string output;                // -o; "-" is standard output
  std::string out_dir;               // -d
  unsigned jobs = 1;                 // -j; the number of cores by default
  bool progress = false;             // --progress
  bool quiet = false;                // -q
  bool verbose = false;              // -v: the charset of each input, the files a walk passes over
  bool all = false;                  // --all: files of folders without a known extension too
  std::vector<std::string> include;  // --include: the files of folders must match one
  std::vector<std::string> exclude;  // --exclude: ... and none of these
  std::vector<std::string> inputs;   // never empty: "-" is standard input
};

// Reads the command line into `settings`. Returns -1 when the run goes on, or
// the exit status: 0 after --help or --version (printed on standard output;
// 1 when they could not be written), kUsageError after a usage error (the
// reason printed on standard error).
int parse_options(int argc, char** argv, Settings& settings);

}  // namespace quib::batch
