/*
 * Looks up the reader or writer functions for a format in constant tables. Each lookup is guarded
 * by known(), so a format it rejects does nothing.
 */
#include "convert/pairings.h"

#include "convert/readers_table.h"

namespace quib {

namespace {

struct WriterEntry {
  FlushFn flush;
  PutTextFn put_text;
};

// The row order matters, as a row is found by its format alone.
constexpr PerFormat<WriterEntry> writers = {{{
    /* rtf  */ {RtfOut::flush, RtfOut::put_text},
    /* html */ {HtmlOut::flush, HtmlOut::put_text},
    /* text */ {TextOut::flush, TextOut::put_text},
}}};

}  // namespace

void run_reader(ConvState& st, Format from, Format to, bool fast_loops) {
  if (!known(from) || !known(to)) return;
  (fast_loops ? reader_table<kFastLoops> : reference_readers)[from][to](st);
}

void put_text(ConvState& st, Format to, std::string_view text) {
  if (known(to)) writers[to].put_text(st, text);
}

void flush_attrs(ConvState& st, Format to) {
  if (known(to)) writers[to].flush(st);
}

}  // namespace quib
