// One conversion of a run: an input file (or standard input) into an output
// file (or standard output).
#pragma once

#include <atomic>
#include <cstddef>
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
  bool make_folders = false;                         // make the folders an output needs (under -d)
  std::atomic<std::uint64_t>* bytes_read = nullptr;  // counts every byte read
};

// Converts one item. An output file is written to a file beside it that is
// given its name only when the whole conversion and the close succeeded, so
// that a failure leaves no part of an output and an existing output as it
// was; an existing output that is no regular file (a device, a pipe) is
// written directly. An output that is one of the inputs is refused.
// Returns "NAME: reason" on failure, nothing on success.
// With `charset`, sets it to what the input was read in.
std::optional<std::string> convert_item(const Item& item, const Job& job, Charset* charset = nullptr);

// The format a file name's extension (in any case) names: .rtf; .html, .htm,
// .xhtml; .txt, .text.
std::optional<Format> format_from_name(std::string_view name);

// The format the first bytes of a document show: "{\rtf" is RTF, "<" is HTML,
// each after an optional UTF-8 byte-order mark and blanks; anything else is
// text. Nothing while the bytes (`complete` false: more may follow) do not
// yet decide.
std::optional<Format> format_from_bytes(const unsigned char* bytes, std::size_t n, bool complete);

}  // namespace quib::batch
