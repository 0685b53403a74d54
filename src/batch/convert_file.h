// SPDX-License-Identifier: MIT
// One conversion of a run: an input file (or standard input) into an output
// file (or standard output).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "batch/work_list.h"
#include "quib/quib.h"

namespace quib::batch {

// What every conversion of a run shares.
struct Job {
  Format to = Format::html;
  std::optional<Format> from;  // otherwise from each input's name or first bytes
  Options options;
  const std::set<FileId>* input_ids = nullptr;
  bool make_folders = false;                         // make the folders an output needs (under -d)
  std::atomic<std::uint64_t>* bytes_read = nullptr;  // counts every byte read
};

// Converts one item. An output file is written as a host::OutputFile, given
// its name only when the whole conversion and the close succeeded, so that a
// failure leaves no part of an output and an existing output as it was; an
// existing output that is no regular file (a device, a pipe) is written
// directly. Before anything is written, an output that is one of the inputs
// is refused, by the file's identity (a terminal or a socket, which may be
// both ends of one run, and /dev/null excepted).
// Returns "NAME: reason" on failure, nothing on success.
// With `charset`, sets it to what the input was read in.
std::optional<std::string> convert_item(const Item& item, const Job& job, Charset* charset = nullptr);

}  // namespace quib::batch
