#include "core/io.h"

#include <cstdio>

namespace quib {

void OutStream::spill() {
  std::size_t n = static_cast<std::size_t>(pos - buf);
  pos = buf;
  if (n == 0 || failed) return;
  if (!drain(*this, buf, n)) failed = true;
}

void OutStream::put(std::string_view s) {
  while (!s.empty()) {
    if (pos == limit) spill();
    std::size_t room = static_cast<std::size_t>(limit - pos);
    std::size_t n = s.size() < room ? s.size() : room;
    std::memcpy(pos, s.data(), n);
    pos += n;
    s.remove_prefix(n);
  }
}

void OutStream::put_int(int v) {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%i", v);
  put(std::string_view(digits, static_cast<std::size_t>(n)));
}

}  // namespace quib
