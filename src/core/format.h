// SPDX-License-Identifier: MIT
// The formats as the library names them (`quib::Format`), and tables indexed
// by them: each per-format table of the library is a `PerFormat`, so that a
// format is never a bare number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "quib/quib.h"

namespace quib {

inline constexpr std::size_t kFormats = 3;

// Every format, in the order of the rows of a `PerFormat`.
inline constexpr std::array<Format, kFormats> kAllFormats = {Format::rtf, Format::html, Format::text};

// Whether `f` is one of the formats (a value from outside may be any byte).
constexpr bool known(Format f) { return static_cast<std::uint8_t>(f) < kFormats; }

// One `T` for each format, looked up by the format; each row labelled with
// its format where the table is written.
template <class T>
struct PerFormat {
  std::array<T, kFormats> row;

  constexpr const T& operator[](Format f) const { return row[static_cast<std::uint8_t>(f)]; }
};

}  // namespace quib
