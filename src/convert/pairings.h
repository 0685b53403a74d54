// The composition: every reader compiled against every writer, and the choice
// of the pairing by format number.
#pragma once

#include <string_view>

#include "core/conv_state.h"
#include "quib/quib.h"

namespace quib {

// Runs the reader for `from` over the whole input, driving the writer for
// `to`; with `fast_loops` false, by the readers' token loops alone, which
// give the same bytes. A format that is not one of the three does nothing.
void run_reader(ConvState& st, Format from, Format to, bool fast_loops = kFastLoops);

// Hands text to the writer for `to`, which escapes or wraps it.
void put_text(ConvState& st, Format to, std::string_view text);

// Makes the writer for `to` bring the output in line with `wanted`. A flush
// with nothing to do writes nothing.
void flush_attrs(ConvState& st, Format to);

}  // namespace quib
