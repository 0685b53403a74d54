// SPDX-License-Identifier: MIT
// The faithful writers: each takes the document from a faithful reader and
// writes it to an output stream, in UTF-8 (text, HTML, Markdown) or in ASCII (RTF).
#pragma once

#include <memory>

#include "core/io.h"
#include "faithful/document.h"
#include "quib/quib.h"

namespace quib::faithful {

// Each writer takes from `options` what concerns it: the text writer `wrap`,
// the HTML writer `fragment`.
std::unique_ptr<DocumentSink> make_text_writer(OutStream& out, const Options& options);
std::unique_ptr<DocumentSink> make_html_writer(OutStream& out, const Options& options);
std::unique_ptr<DocumentSink> make_rtf_writer(OutStream& out, const Options& options);
// Markdown takes `wrap` and `no_picture_data`.
std::unique_ptr<DocumentSink> make_markdown_writer(OutStream& out, const Options& options);

}  // namespace quib::faithful
