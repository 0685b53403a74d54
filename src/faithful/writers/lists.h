// SPDX-License-Identifier: MIT
// What the faithful writers share about lists: the marker a list item shows
// when the source gives none, from the list's number style and the item's
// number, as browsers draw an <ol>'s numbers (CSS Counter Styles, "decimal",
// "lower-alpha", "upper-alpha", "lower-roman", "upper-roman"; "disc" for a
// list without numbers).
#pragma once

#include <cstddef>
#include <string_view>

#include "faithful/document.h"

namespace quib::faithful {

// A marker, short enough to be kept in place: "•", "12.", "xlviii.".
struct Marker {
  char bytes[32] = {};
  std::size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
  void add(char c) {
    if (size < sizeof bytes) bytes[size++] = c;
  }
  void add(std::string_view s) {
    for (char c : s) add(c);
  }
};

// The bullet of an unordered list, U+2022.
inline constexpr std::string_view kBullet = "\xE2\x80\xA2";

// The number `value` in the style `type` ('1', 'a', 'A', 'i', 'I'). The
// alphabetic styles count a, b, ... z, aa, ab ...; the roman ones go up to
// 3999 and fall back to decimal beyond it, as their counter styles do;
// zero and negative numbers are decimal in every style.
inline void add_number(Marker& m, int value, char type) {
  if (value > 0 && (type == 'a' || type == 'A')) {
    char digits[8];
    std::size_t n = 0;
    for (unsigned v = static_cast<unsigned>(value); v > 0 && n < sizeof digits; v = (v - 1) / 26)
      digits[n++] = static_cast<char>((type == 'a' ? 'a' : 'A') + (v - 1) % 26);
    while (n > 0) m.add(digits[--n]);
    return;
  }
  if (value > 0 && value < 4000 && (type == 'i' || type == 'I')) {
    static constexpr struct {
      int value;
      const char* lower;
      const char* upper;
    } kRoman[] = {{1000, "m", "M"}, {900, "cm", "CM"}, {500, "d", "D"},  {400, "cd", "CD"}, {100, "c", "C"},
                  {90, "xc", "XC"}, {50, "l", "L"},    {40, "xl", "XL"}, {10, "x", "X"},    {9, "ix", "IX"},
                  {5, "v", "V"},    {4, "iv", "IV"},   {1, "i", "I"}};
    for (const auto& r : kRoman) {
      for (; value >= r.value; value -= r.value) m.add(type == 'i' ? r.lower : r.upper);
    }
    return;
  }
  char digits[12];
  std::size_t n = 0;
  long long v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  if (negative) m.add('-');
  while (n > 0) m.add(digits[--n]);
}

// The marker an item shows: the source's own where it gives one, else the
// list's bullet, or the item's number in the list's style followed by ".".
inline Marker item_marker(const ListInfo& list, const ListItem& item, int value) {
  Marker m;
  if (!item.marker.empty()) {
    m.add(item.marker.substr(0, sizeof m.bytes));
    // Not cut inside a character.
    while (m.size > 0 && m.size < item.marker.size() &&
           (static_cast<unsigned char>(item.marker[m.size]) & 0xC0) == 0x80)
      --m.size;
    return m;
  }
  if (!list.ordered) {
    m.add(kBullet);
    return m;
  }
  add_number(m, value, list.type);
  m.add('.');
  return m;
}

// How items are numbered as they come: an item with a value of its own
// (a non-zero ListItem::value) sets the count, and each next one counts on.
struct ListCounter {
  int next = 1;
  // The number of this item, and the count moved past it.
  int take(const ListItem& item) {
    int v = item.value != 0 ? item.value : next;
    next = v + 1;
    return v;
  }
};

}  // namespace quib::faithful
