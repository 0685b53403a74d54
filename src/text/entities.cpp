// SPDX-License-Identifier: MIT
#include "text/entities.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quib::text {

namespace {

std::string_view name_of(const tables::Entity& e) { return {e.name, e.length}; }

const tables::Entity* lower(std::string_view key) {
  return std::lower_bound(tables::entities, tables::entities + tables::entity_count, key,
                          [](const tables::Entity& e, std::string_view k) { return name_of(e) < k; });
}

// The names by a hash of their bytes, made on first use: a reference as
// documents write it (letters, then ';') is found with a probe or two.
struct NameIndex {
  static constexpr std::size_t kSize = 4096;  // a power of two, well above the names
  std::array<std::uint16_t, kSize> slot{};    // 1 + index into the table; 0: empty

  static std::size_t hash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h & (kSize - 1);
  }
  NameIndex() {
    for (std::size_t i = 0; i < tables::entity_count; ++i) {
      std::size_t at = hash(name_of(tables::entities[i]));
      while (slot[at]) at = (at + 1) & (kSize - 1);
      slot[at] = static_cast<std::uint16_t>(i + 1);
    }
  }
  const tables::Entity* find(std::string_view name) const {
    for (std::size_t at = hash(name); slot[at]; at = (at + 1) & (kSize - 1)) {
      const tables::Entity& e = tables::entities[slot[at] - 1];
      if (name_of(e) == name) return &e;
    }
    return nullptr;
  }
};

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

EntityMatch longest_entity(std::string_view s) {
  // The names that start with the first k bytes of `s` stand together in the
  // sorted table; each further byte narrows them, and a name of exactly k + 1
  // bytes is then the first of them.
  std::size_t n = std::min(s.size(), kLongestEntityName);
  // A name is letters and digits, with a ';' at its end or none: where `s`
  // has a ';' after its letters and digits, no name longer than them and the
  // ';' can start it, and a reference as a document writes it is found in
  // one search.
  std::size_t letters = 0;
  while (letters < n && is_alnum(s[letters])) ++letters;
  if (letters < n && s[letters] == ';') {
    static const NameIndex index;
    std::string_view name = s.substr(0, letters + 1);
    if (const tables::Entity* e = index.find(name)) return {name.size(), e->first, e->second};
  }
  const tables::Entity* lo = tables::entities;
  const tables::Entity* hi = tables::entities + tables::entity_count;
  EntityMatch best;
  for (std::size_t k = 0; k < n && lo < hi; ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    // Names of k bytes sort first and have no byte k.
    auto byte_at = [k](const tables::Entity& e) { return e.length > k ? static_cast<unsigned char>(e.name[k]) : -1; };
    lo = std::lower_bound(lo, hi, c, [&](const tables::Entity& e, unsigned char v) { return byte_at(e) < v; });
    hi = std::upper_bound(lo, hi, c, [&](unsigned char v, const tables::Entity& e) { return v < byte_at(e); });
    if (lo < hi && lo->length == k + 1) best = {k + 1, lo->first, lo->second};
  }
  return best;
}

bool is_entity_prefix(std::string_view prefix) {
  const tables::Entity* e = lower(prefix);
  return e != tables::entities + tables::entity_count && name_of(*e).starts_with(prefix);
}

}  // namespace quib::text
