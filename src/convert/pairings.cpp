#include "convert/pairings.h"

#include "convert/readers_table.h"

namespace quib {

namespace {

struct WriterEntry {
  FlushFn flush;
  PutTextFn put_text;
};

// Indexed by format number.
constexpr std::array<WriterEntry, kFormats> writers = {{
    /* FMT_RTF  */ {RtfOut::flush, RtfOut::put_text},
    /* FMT_HTML */ {HtmlOut::flush, HtmlOut::put_text},
    /* FMT_TEXT */ {TextOut::flush, TextOut::put_text},
}};

bool known(std::int16_t format) { return format >= 0 && format < kFormats; }

}  // namespace

void run_reader(ConvState& st, bool fast_loops) {
  if (!known(st.in_format) || !known(st.out_format)) return;
  (fast_loops ? reader_table<kFastLoops> : reference_readers)[st.in_format][st.out_format](st);
}

void put_text(ConvState& st, std::string_view text) {
  if (known(st.out_format)) writers[st.out_format].put_text(st, text);
}

void flush_attrs(ConvState& st) {
  if (known(st.out_format)) writers[st.out_format].flush(st);
}

}  // namespace quib
