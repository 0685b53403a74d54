// SPDX-License-Identifier: MIT
#include "faithful/convert.h"

#include <memory>

#include "core/format.h"
#include "faithful/readers/readers.h"
#include "faithful/writers/writers.h"

namespace quib::faithful {

namespace {

using FaithfulRead = void (*)(InStream&, DocumentSink&, const Options&, Charset&);
using FaithfulWriter = std::unique_ptr<DocumentSink> (*)(OutStream&, const Options&);

// The pairings of the faithful mode: every reader drives every writer
// through the document sink, so one column of readers and one of writers,
// each looked up by its format, make the table.
struct FaithfulFormat {
  FaithfulRead read;
  FaithfulWriter writer;
};

constexpr PerFormat<FaithfulFormat> faithful_formats = {{{
    /* rtf  */ {read_rtf, make_rtf_writer},
    /* html */ {read_html, make_html_writer},
    /* text */ {read_text, make_text_writer},
}}};

// Markdown, which is written and never read, is not a row of the table.
FaithfulWriter writer_for(Format to) {
  return to == Format::markdown ? make_markdown_writer : faithful_formats[to].writer;
}

}  // namespace

void convert(InStream& in, OutStream& out, Format from, Format to, const Options& options, Charset& charset) {
  if (!known(from) || (!known(to) && to != Format::markdown)) return;
  in.stop_with = &out;
  std::unique_ptr<DocumentSink> writer = writer_for(to)(out, options);
  faithful_formats[from].read(in, *writer, options, charset);
  out.spill();
}

void FaithfulRun::go(void* context, InStream& in, OutStream& out) {
  auto* r = static_cast<FaithfulRun*>(context);
  convert(in, out, r->from, r->to, r->options, r->charset);
}

}  // namespace quib::faithful
