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
  for (std::size_t n = std::min(s.size(), kLongestEntityName); n > 0; --n) {
    std::string_view key = s.substr(0, n);
    const tables::Entity* e = lower(key);
    if (e != tables::entities + tables::entity_count && key == e->name) return {n, e->first, e->second};
  }
  return {};
}

bool is_entity_prefix(std::string_view prefix) {
  const tables::Entity* e = lower(prefix);
  return e != tables::entities + tables::entity_count && std::string_view(e->name).starts_with(prefix);
}

}  // namespace quib::text
