// SPDX-License-Identifier: MIT
// The composition: every reader compiled against every writer, and the choice
// of the pairing by its two formats.
#pragma once

#include "exact/conv_state.h"
#include "quib/quib.h"

namespace quib::exact {

// A reader compiled against a writer: converts the whole input of the record
// into its output.
using ReadFn = void (*)(ConvState&);

// The reader for `from` compiled against the writer for `to`, or null when
// either is not one of the three formats.
ReadFn reader_for(Format from, Format to);

// Runs the reader for `from` over the whole input, driving the writer for
// `to`. A format that is not one of the three does nothing.
void run_reader(ConvState& st, Format from, Format to);

}  // namespace quib::exact
