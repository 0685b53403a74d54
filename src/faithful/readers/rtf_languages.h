// SPDX-License-Identifier: MIT
// The languages RTF names by number (\deflang, \lang: Windows LCIDs), as
// BCP 47 tags. The table is generated at build time (gen/gen_rtf_languages.py).
#pragma once

#include <string_view>

namespace quib::faithful {

// The tag of `lcid` ("en-US" for 1033), or empty for a number the table does
// not hold.
std::string_view language_tag(int lcid);

}  // namespace quib::faithful
