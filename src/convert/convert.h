// One conversion between two streams, as the public functions and the program
// run it.
#pragma once

#include "core/conv_state.h"
#include "quib/quib.h"

namespace quib {

// Runs the reader for `from` into the writer for `to`, then hands the last
// buffered output to the destination. `in` and `out` come with their buffers
// and their source and destination set. With `fast_loops` false the readers
// run their token loops alone (see `run_reader`).
void convert_streams(InStream& in, OutStream& out, Format from, Format to, bool font_sizes,
                     bool fast_loops = kFastLoops);

}  // namespace quib
