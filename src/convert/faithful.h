// SPDX-License-Identifier: MIT
// The faithful mode's composition: a faithful reader for the input format
// driving a faithful writer for the output format.
#pragma once

#include "core/io.h"
#include "quib/quib.h"
#include "text/document.h"

namespace quib {

// Reads `in` to its end with the faithful reader of `from` into the faithful
// writer of `to`, set by `options` (charset, font sizes, wrap, fragment),
// then spills `out`. Sets `charset` to what the input was decoded with. A
// format outside the three does nothing.
void convert_faithful(InStream& in, OutStream& out, Format from, Format to, const Options& options,
                      text::CharsetChoice& charset);

}  // namespace quib
