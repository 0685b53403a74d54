// SPDX-License-Identifier: MIT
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
  std::string below;       // under -d: the output's path below the output folder
  std::uint64_t size = 0;  // bytes at listing time; 0 when not known
};

// A file, told apart from every other by its device and inode.
using FileId = std::pair<dev_t, ino_t>;

struct WorkList {
  std::vector<Item> items;
  // "NAME: reason" of each input that cannot be converted at all: missing,
  // an unreadable folder, a folder without -d, an output already taken by an
  // earlier input (by its name, or as the same file by another path).
  std::vector<std::string> failures;
  // The files of folders passed over: not documents, hidden, lock files, or
  // chosen out by --include and --exclude.
  std::vector<std::string> skipped;
  // Every input file, so that no output is written over one of them.
  std::set<FileId> input_ids;
  std::uint64_t total_bytes = 0;
};

// Lists the work of a run. With an output folder, each named file goes to the
// folder under its own name with the output format's extension, and each
// named folder has its tree of documents mirrored there; without one, the
// single input goes to -o or standard output. A folder's walk takes the files
// whose extension names a format (any file with --all) that match an
// --include (where there is one) and no --exclude, the globs matched by
// fnmatch against the path below the folder. It passes over special files,
// links to folders, the output folder itself, and hidden files and folders
// (a leading dot) and Office's lock files ("~$..."), which are converted only
// when named. Output paths are the output folder's path as given, with the
// path below: the system resolves them, ".." after a link included. Two
// outputs are one file when their names are, or when the file or the
// nearest folder of its path that exists is one (a hard link, a folder's
// link) with the same path below it. The output folder exists by then.
WorkList make_work_list(const Settings& settings);

// The extension of each output format, with its dot.
const char* output_extension(Format to);

}  // namespace quib::batch
