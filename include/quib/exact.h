// SPDX-License-Identifier: MIT
// quib's exact mode alone: the bytes of the quibw32 program, which links
// only this. Text is handled as single bytes, no character set is
// converted, and only the small fixed set of attributes is carried across.
// The same conversion is quib::convert with Options::exact.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "quib/quib.h"

namespace quib {

// Converts in the exact mode; `font_sizes` takes font sizes from RTF input.
// The three forms behave as the convert() of the same arguments.
std::string convert_exact(std::string_view input, Format from, Format to, bool font_sizes);
StreamResult convert_exact(Source in, Sink out, Format from, Format to, bool font_sizes);
StreamResult convert_exact(std::FILE* in, std::FILE* out, Format from, Format to, bool font_sizes);

}  // namespace quib
