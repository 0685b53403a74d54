// SPDX-License-Identifier: MIT
// The faithful readers: each reads its whole input, decodes it to Unicode and
// drives a DocumentSink with the document's own text, as a word processor or
// a browser shows it to a reader. Each sets `charset` to what it decoded with
// and calls the sink's `finish` at the end.
#pragma once

#include "core/io.h"
#include "faithful/document.h"

namespace quib::faithful {

void read_rtf(InStream& in, DocumentSink& sink, const Options& options, Charset& charset);
void read_html(InStream& in, DocumentSink& sink, const Options& options, Charset& charset);
void read_text(InStream& in, DocumentSink& sink, const Options& options, Charset& charset);

}  // namespace quib::faithful
