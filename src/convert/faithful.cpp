// SPDX-License-Identifier: MIT
#include "convert/faithful.h"

#include <memory>

#include "core/conv_state.h"
#include "core/format.h"
#include "readers/faithful/faithful_readers.h"
#include "writers/faithful/faithful_writers.h"

namespace quib {

namespace {

using FaithfulRead = void (*)(InStream&, text::DocumentSink&, const text::ReadOptions&, text::CharsetChoice&);
using FaithfulWriter = std::unique_ptr<text::DocumentSink> (*)(OutStream&, const WriteOptions&);

// The pairings of the faithful mode: every reader drives every writer
// through the document sink, so one column of readers and one of writers,
// each looked up by its format, make the table.
struct FaithfulFormat {
  FaithfulRead read;
  FaithfulWriter writer;
};

constexpr PerFormat<FaithfulFormat> faithful_formats = {{{
    /* rtf  */ {faithful_read_rtf, make_faithful_rtf_writer},
    /* html */ {faithful_read_html, make_faithful_html_writer},
    /* text */ {faithful_read_text, make_faithful_text_writer},
}}};

}  // namespace

void convert_faithful(InStream& in, OutStream& out, Format from, Format to, const Options& options,
                      text::CharsetChoice& charset) {
  if (!known(from) || !known(to)) return;
  in.stop_with = &out;
  text::ReadOptions read_options;
  read_options.font_sizes = options.font_sizes;
  read_options.charset = options.charset;
  WriteOptions write_options;
  write_options.wrap = options.wrap;
  write_options.fragment = options.fragment;
  std::unique_ptr<text::DocumentSink> writer = faithful_formats[to].writer(out, write_options);
  faithful_formats[from].read(in, *writer, read_options, charset);
  out.spill();
}

}  // namespace quib
