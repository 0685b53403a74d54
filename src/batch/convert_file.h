// SPDX-License-Identifier: MIT
// One conversion of a run: an input file (or standard input) into an output
// file (or standard output).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "batch/work_list.h"
#include "quib/quib.h"

namespace quib::batch {

// What every conversion of a run shares.
struct Job {
  Format to = Format::html;
  std::optional<Format> from;  // otherwise from each input's name or first bytes
  Options options;
  const std::set<FileId>* input_ids = nullptr;
  int out_dir = -1;                                  // -d: the output folder, open (O_PATH)
  std::string out_dir_name;                          // ... as named
  std::atomic<std::uint64_t>* bytes_read = nullptr;  // counts every byte read
};

// Converts one item. An output file is written as a host::OutputFile, given
// its name only when the whole conversion and the close succeeded, so that a
// failure leaves no part of an output and an existing output as it was; an
// existing output that is no regular file (a device, a pipe) is written
// directly. Before anything is written, an output that is one of the inputs
// is refused, by the file's identity (a terminal or a socket, which may be
// both ends of one run, and /dev/null excepted), and so is an input whose
// first bytes show a format of another kind (an office file, a PDF, an
// image), unless the job names the input format.
//
// Under -d the output is written below the output folder's descriptor, one
// name at a time, and never outside it: the folders it needs are made, a
// folder that is a link out of the output folder is refused, and so is an
// output name that is a link.
// Returns "NAME: reason" on failure, nothing on success.
// With `charset`, sets it to what the input was read in.
//
// `folders`, where given, keeps the output folder of the last item open for
// the next one (the items of a folder come one after another); one for each
// thread, and none outlives the job's output folder.
class OutputFolders {
 public:
  OutputFolders() = default;
  OutputFolders(const OutputFolders&) = delete;
  OutputFolders& operator=(const OutputFolders&) = delete;
  ~OutputFolders();
  // The folder `path` below `top`, as host::open_folder_below opens and
  // makes it; -1 with errno set (and `failed_at`) where it fails. The
  // descriptor stays this object's.
  int open(int top, std::string_view path, std::string& failed_at);

 private:
  int top_ = -1;
  std::string path_;
  int fd_ = -1;
};

std::optional<std::string> convert_item(const Item& item, const Job& job, Charset* charset = nullptr,
                                        OutputFolders* folders = nullptr);

}  // namespace quib::batch
