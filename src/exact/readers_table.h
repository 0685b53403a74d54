// SPDX-License-Identifier: MIT
// The writers as the readers see them, and the table of every reader compiled
// against every writer. Each source file that builds a table has instantiations
// of its own (the names are local to it), so that the fast table (the
// library's, convert/pairings.cpp) and the table without fast loops (the
// tests', testing/reference_readers.cpp) are compiled apart and neither shapes
// the other's code.
#pragma once

#include <array>

#include "core/format.h"
#include "exact/pairings.h"
#include "exact/readers/html_reader.h"
#include "exact/readers/rtf_reader.h"
#include "exact/readers/text_reader.h"
#include "exact/writer.h"
#include "exact/writers/html_writer.h"
#include "exact/writers/rtf_writer.h"
#include "exact/writers/text_writer.h"

namespace quib::exact {

using ReaderTable = PerFormat<PerFormat<ReadFn>>;

namespace {

// The plain-text writer's flush looks at the break count alone, which costs
// less than telling whether anything changed.
using RtfOut = Writer<settled_flush<rtf_flush>, rtf_put_text, rtf_put_text, RtfText>;
using HtmlOut = Writer<settled_flush<html_flush>, html_put_text, html_put_text, HtmlText>;
using TextOut = Writer<text_flush, text_put_text, text_put_token_text, PlainText, TextLines>;

// Indexed by input format, then output format: each reader compiled against
// each writer, with the readers' fast loops or without.
template <bool Fast>
constexpr ReaderTable reader_table = {{{
    /* rtf  */ {{{rtf_read<RtfOut, Fast>, rtf_read<HtmlOut, Fast>, rtf_read<TextOut, Fast>}}},
    /* html */ {{{html_read<RtfOut, Fast>, html_read<HtmlOut, Fast>, html_read<TextOut, Fast>}}},
    /* text */ {{{text_read<RtfOut, Fast>, text_read<HtmlOut, Fast>, text_read<TextOut, Fast>}}},
}}};

}  // namespace

}  // namespace quib::exact
