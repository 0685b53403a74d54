// SPDX-License-Identifier: MIT
// The exact mode's run: the pairing's reader driving its writer through one
// ConvState between two streams.
#pragma once

#include "core/run.h"
#include "exact/pairings.h"

namespace quib::exact {

// Runs `read` (a reader compiled against a writer, `reader_for`; null does
// nothing), then hands the last buffered output to the destination. `in` and
// `out` come with their buffers and their source and destination set.
void convert_streams(InStream& in, OutStream& out, ReadFn read, bool font_sizes);

// The exact conversion of `from` into `to` as a Run on any streams.
struct ExactRun {
  Format from;
  Format to;
  bool font_sizes;
  static void go(void* context, InStream& in, OutStream& out);
  Run run() { return Run{go, this}; }
};

}  // namespace quib::exact
