// SPDX-License-Identifier: MIT
// The faithful mode's composition: a faithful reader for the input format
// driving a faithful writer for the output format.
#pragma once

#include "core/io.h"
#include "core/run.h"
#include "quib/quib.h"

namespace quib::faithful {

// Reads `in` to its end with the faithful reader of `from` into the faithful
// writer of `to`, set by `options` (charset, font sizes, wrap, fragment),
// then spills `out`. Sets `charset` to what the input was decoded with. A
// reader for an input other than the three, or a writer for an output other
// than the three and Markdown, does nothing.
void convert(InStream& in, OutStream& out, Format from, Format to, const Options& options, Charset& charset);

// The faithful conversion of `from` into `to` as a Run on any streams; the
// charset its reader chose is in `charset` after the run.
struct FaithfulRun {
  Format from;
  Format to;
  const Options& options;
  Charset charset;
  static void go(void* context, InStream& in, OutStream& out);
  Run run() { return Run{go, this}; }
};

}  // namespace quib::faithful
