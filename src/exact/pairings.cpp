// SPDX-License-Identifier: MIT
#include "exact/pairings.h"

#include "exact/readers_table.h"

namespace quib::exact {

ReadFn reader_for(Format from, Format to) {
  // Checked first, because both values index the table below directly.
  if (!known(from) || !known(to)) return nullptr;
  return reader_table<kFastLoops>[from][to];
}

void run_reader(ConvState& st, Format from, Format to) {
  // With a null reader, `st` is left untouched.
  if (ReadFn read = reader_for(from, to)) read(st);
}

}  // namespace quib::exact
