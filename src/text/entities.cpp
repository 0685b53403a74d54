#include "text/entities.h"

#include <algorithm>

namespace quib::text {

namespace {

const tables::Entity* lower(std::string_view key) {
  return std::lower_bound(tables::entities, tables::entities + tables::entity_count, key,
                          [](const tables::Entity& e, std::string_view k) { return std::string_view(e.name) < k; });
}

}  // namespace

EntityMatch longest_entity(std::string_view s) {
  // The names that start with the first k bytes of `s` stand together in the
  // sorted table; each further byte narrows them, and a name of exactly k + 1
  // bytes is then the first of them.
  const tables::Entity* lo = tables::entities;
  const tables::Entity* hi = tables::entities + tables::entity_count;
  EntityMatch best;
  std::size_t n = std::min(s.size(), kLongestEntityName);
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
  return e != tables::entities + tables::entity_count && std::string_view(e->name).starts_with(prefix);
}

}  // namespace quib::text
