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
// Whether the HTML reader still sets a table's cells apart in its text (a
// tab before each cell after the first of its row, a line break before each
// row after the first of its table), for the writers that do not lay out the
// cell events yet; once they do, those separators are theirs, and a row
// ends with a block break as a block does.
constexpr bool kHtmlCellText = true;
void read_text(InStream& in, DocumentSink& sink, const Options& options, Charset& charset);

}  // namespace quib::faithful
