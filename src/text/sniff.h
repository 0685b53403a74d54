// SPDX-License-Identifier: MIT
// Finding the charset of a document from its first bytes, as a browser does
// for HTML (the HTML standard's encoding sniffing algorithm) and as a text
// editor does for plain text.
#pragma once

#include <cstddef>
#include <string_view>

#include "quib/quib.h"
#include "text/encoding.h"

namespace quib::text {

// How much of the input the sniffing looks at: the prescan reads the first
// 1024 bytes, and on while the document's head goes on; the UTF-8 check and
// the detector read the first 64 KiB.
constexpr std::size_t kPrescanBytes = 1024;
constexpr std::size_t kSniffBytes = 64 * 1024;

struct Sniffed {
  const Encoding* encoding = nullptr;
  CharsetSource source = CharsetSource::none;
  std::size_t bom_length = 0;  // bytes of a byte-order mark to skip
};

// The encoding of a byte-order mark at the start of `head` (UTF-8 EF BB BF,
// UTF-16BE FE FF, UTF-16LE FF FE), with its length; null when there is none.
const Encoding* bom_encoding(std::string_view head, std::size_t& length);

// The HTML standard's "prescan a byte stream to determine its encoding" over
// the first 1024 bytes of `head`, and past them for as long as only elements
// of a document's head have begun (as browsers look on there): the encoding
// a <meta charset> or a <meta http-equiv="content-type"
// content="...charset=..."> declares, or null.
const Encoding* prescan(std::string_view head);

// Whether `head` is well-formed UTF-8; when `whole` is false `head` is only
// the start of the input and a sequence cut at its end counts as well-formed.
bool is_utf8(std::string_view head, bool whole);

// What the detector guesses for `head`, or null when it has no guess or
// there is no detector in this build.
const Encoding* detect(std::string_view head, bool whole);

// The detector this build has ("uchardet"), or empty when it has none (the
// WebAssembly build): undeclared legacy text then falls back to windows-1252.
std::string_view detector_name();

// The charset of an HTML document: `given` (a label) when it names one; a
// byte-order mark; the prescan; windows-1252 for a whole document of ASCII
// alone (as browsers name it: it reads the same in UTF-8); well-formed
// UTF-8; the detector; windows-1252.
Sniffed sniff_html(std::string_view head, bool whole, std::string_view given);

// The charset of plain text: `given`; a byte-order mark; well-formed UTF-8;
// UTF-16 as the pattern of zero bytes shows it; the detector; windows-1252.
Sniffed sniff_text(std::string_view head, bool whole, std::string_view given);

}  // namespace quib::text
