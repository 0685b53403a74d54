// SPDX-License-Identifier: MIT
// The symbol fonts whose bytes are pictures, not letters of a code page:
// what each byte shows, as a Unicode character. The tables are generated at
// build time (gen/gen_rtf_dingbats.py).
#pragma once

#include <cstdint>
#include <string_view>

namespace quib::faithful {

enum class DingbatFont : std::uint8_t { none, symbol, wingdings, wingdings2, wingdings3, webdings };

// The character `byte` shows in `font`; 0 where it shows none that Unicode
// has outside its private use area (and always for `none`).
char32_t dingbat_char(DingbatFont font, unsigned char byte);

// The symbol font a font table names (its name as written, case aside), or
// `none`.
DingbatFont dingbat_font_named(std::string_view name);

}  // namespace quib::faithful
