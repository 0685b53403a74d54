// SPDX-License-Identifier: MIT
#include "exact/readers_table.h"
#include "testing/testing.h"

namespace quib::testing {

namespace {

// Tables indexed by format give the tests readers built with the fast loops off and the writers'
// own functions; each lookup is guarded by `known`.
constexpr ReaderTable reference_readers = reader_table<false>;

struct WriterEntry {
  FlushFn flush;
  PutTextFn put_text;
};

// Rows go by position, so they must follow the order of `Format`.
constexpr PerFormat<WriterEntry> writers = {{{
    /* rtf  */ {RtfOut::flush, RtfOut::put_text},
    /* html */ {HtmlOut::flush, HtmlOut::put_text},
    /* text */ {TextOut::flush, TextOut::put_text},
}}};

}  // namespace

ReadFn reference_reader_for(Format from, Format to) {
  if (!known(from) || !known(to)) return nullptr;
  return reference_readers[from][to];
}

void put_text(ConvState& st, Format to, std::string_view text) {
  // Text for an unknown format is dropped without any signal.
  if (known(to)) writers[to].put_text(st, text);
}

void flush_attrs(ConvState& st, Format to) {
  if (known(to)) writers[to].flush(st);
}

}  // namespace quib::testing
