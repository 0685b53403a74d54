// SPDX-License-Identifier: MIT
// The faithful writers: each takes the document from a faithful reader and
// writes it to an output stream, in UTF-8 (text, HTML) or in ASCII (RTF).
#pragma once

#include <memory>

#include "core/io.h"
#include "text/document.h"

namespace quib {

struct WriteOptions {
  int wrap = 0;           // text: wrap lines at this many columns; 0: a line per paragraph
  bool fragment = false;  // HTML: the body's content alone, without the document frame
};

std::unique_ptr<text::DocumentSink> make_faithful_text_writer(OutStream& out, const WriteOptions& options);
std::unique_ptr<text::DocumentSink> make_faithful_html_writer(OutStream& out, const WriteOptions& options);
std::unique_ptr<text::DocumentSink> make_faithful_rtf_writer(OutStream& out, const WriteOptions& options);

}  // namespace quib
