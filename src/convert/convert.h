// One conversion between two streams, as the public functions and the program
// run it.
#pragma once

#include "convert/pairings.h"
#include "core/conv_state.h"

namespace quib {

// Runs `read` (a reader compiled against a writer, `reader_for`; null does
// nothing), then hands the last buffered output to the destination. `in` and
// `out` come with their buffers and their source and destination set.
void convert_streams(InStream& in, OutStream& out, ReadFn read, bool font_sizes);

}  // namespace quib
