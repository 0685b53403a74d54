// SPDX-License-Identifier: MIT
// The faithful readers: each reads its whole input, decodes it to Unicode and
// drives a DocumentSink with the document's own text, as a word processor or
// a browser shows it to a reader. Each sets `charset` to what it decoded with
// and calls the sink's `finish` at the end.
#pragma once

#include "core/io.h"
#include "text/document.h"

namespace quib {

void faithful_read_rtf(InStream& in, text::DocumentSink& sink, const text::ReadOptions& options,
                       text::CharsetChoice& charset);
void faithful_read_html(InStream& in, text::DocumentSink& sink, const text::ReadOptions& options,
                        text::CharsetChoice& charset);
void faithful_read_text(InStream& in, text::DocumentSink& sink, const text::ReadOptions& options,
                        text::CharsetChoice& charset);

}  // namespace quib
