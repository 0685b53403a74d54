// The composition: every reader compiled against every writer, and the choice
// of the pairing by format number.
#pragma once

#include <string_view>

#include "core/conv_state.h"

namespace quib {

// Runs the reader for `in_format` over the whole input, driving the writer for
// `out_format`; with `fast_loops` false, by the readers' token loops alone,
// which give the same bytes. A format number outside 0 to 2 does nothing.
void run_reader(ConvState& st, bool fast_loops = kFastLoops);

// Hands text to the writer for `out_format`, which escapes or wraps it.
void put_text(ConvState& st, std::string_view text);

// Makes the writer for `out_format` bring the output in line with `wanted`.
// A flush with nothing to do writes nothing.
void flush_attrs(ConvState& st);

}  // namespace quib
