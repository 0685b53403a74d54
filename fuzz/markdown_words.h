// SPDX-License-Identifier: MIT
// The words that Markdown output shows, read by a real CommonMark reader,
// against the words of the text output of the same document.
#pragma once

#include <string>
#include <string_view>

#include "quib/quib.h"

namespace quib::fuzzing {

// Converts `doc` (of `from`) faithfully to text and to Markdown, renders the
// Markdown with cmark-gfm (its table and strikethrough extensions, raw HTML
// passed on) and compares the words of that HTML's text with those of the
// text output, in order. Returns what differs, with the words around it, or
// an empty string where the two have the same words.
std::string markdown_words_differ(std::string_view doc, Format from, const Options& options);

// The words of cmark-gfm's rendering of `markdown`, one a line.
std::string rendered_words(std::string_view markdown);

}  // namespace quib::fuzzing
