// SPDX-License-Identifier: MIT
// What the tests and the fuzz target reach into the library by, linked only
// into them (the quib_testing library): the readers without their fast
// loops, and the writers driven straight through the record.
#pragma once

#include <string_view>

#include "exact/conv_state.h"
#include "exact/pairings.h"
#include "quib/quib.h"

namespace quib::testing {

using namespace exact;

// The reader for `from` compiled against the writer for `to` without its fast
// loops: the token loop alone, which gives the same bytes as `reader_for`'s.
// Null when either format is not one of the three.
ReadFn reference_reader_for(Format from, Format to);

// Hands text to the writer for `to`, which escapes or wraps it.
void put_text(ConvState& st, Format to, std::string_view text);

// Makes the writer for `to` bring the output in line with `wanted`. A flush
// with nothing to do writes nothing. A format that is not one of the three
// does nothing.
void flush_attrs(ConvState& st, Format to);

}  // namespace quib::testing
