#include "convert/pairings.h"

#include <array>

#include "core/writer.h"
#include "readers/html_reader.h"
#include "readers/rtf_reader.h"
#include "readers/text_reader.h"
#include "writers/html_writer.h"
#include "writers/rtf_writer.h"
#include "writers/text_writer.h"

namespace quib {

namespace {

// The plain-text writer's flush looks at the break count alone, which costs
// less than telling whether anything changed.
using RtfOut = Writer<settled_flush<rtf_flush>, rtf_put_text, rtf_put_text, RtfText>;
using HtmlOut = Writer<settled_flush<html_flush>, html_put_text, html_put_text, HtmlText>;
using TextOut = Writer<text_flush, text_put_text, text_put_token_text, PlainText, TextLines>;

using ReadFn = void (*)(ConvState&);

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

// Indexed by input format, then output format: each reader compiled against
// each writer.
constexpr std::array<std::array<ReadFn, kFormats>, kFormats> readers = {{
    /* FMT_RTF  */ {rtf_read<RtfOut>, rtf_read<HtmlOut>, rtf_read<TextOut>},
    /* FMT_HTML */ {html_read<RtfOut>, html_read<HtmlOut>, html_read<TextOut>},
    /* FMT_TEXT */ {text_read<RtfOut>, text_read<HtmlOut>, text_read<TextOut>},
}};

bool known(std::int16_t format) { return format >= 0 && format < kFormats; }

}  // namespace

void run_reader(ConvState& st) {
  if (known(st.in_format) && known(st.out_format)) readers[st.in_format][st.out_format](st);
}

void put_text(ConvState& st, std::string_view text) {
  if (known(st.out_format)) writers[st.out_format].put_text(st, text);
}

void flush_attrs(ConvState& st) {
  if (known(st.out_format)) writers[st.out_format].flush(st);
}

}  // namespace quib
