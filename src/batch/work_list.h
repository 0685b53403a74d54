// The list of conversions of a run: every input named on the command line,
// with the files of each folder, and the output each one goes to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "batch/options.h"

namespace quib::batch {

struct Item {
  std::string input;       // as named or found in a folder; "-" is standard input
  std::string output;      // "-" is standard output
  std::uint64_t size = 0;  // bytes at listing time; 0 when not known
};

// A file, told apart from every other by its device and inode.
using FileId = std::pair<dev_t, ino_t>;

struct WorkList {
  std::vector<Item> items;
  // "NAME: reason" of each input that cannot be converted at all: missing,
  // an unreadable folder, an output name already taken by an earlier input.
  std::vector<std::string> failures;
  // Every input file, so that no output is written over one of them.
  std::set<FileId> input_ids;
  std::uint64_t total_bytes = 0;
};

// Lists the work of a run. With an output folder, each named file goes to the
// folder under its own name with the output format's extension, and each
// named folder has its tree of files mirrored there (special files and links
// to folders are passed over, and so is the output folder itself); without
// one, the single input goes to -o or standard output.
WorkList make_work_list(const Settings& settings);

// The extension of each output format, with its dot.
const char* output_extension(Format to);

}  // namespace quib::batch
