// SPDX-License-Identifier: MIT
#include "core/io.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace quib {

namespace {

// Keeps refill and top_up from calling `read` on an input in memory, where it is null and
// `drained` stays true.
bool source_open(const InStream& in) { return !in.drained && (in.stop_with == nullptr || !in.stop_with->failed); }

}  // namespace

bool InStream::refill() {
  if (source_open(*this)) {
    std::size_t n = read(*this, buf, buf_size);
    cur = buf;
    end = buf + n;
    if (n > 0) return true;
    drained = true;
  }
  eof = true;
  return false;
}

std::size_t InStream::top_up(std::size_t n) {
  if (source_open(*this) && available() < n && n <= buf_size) {
    std::size_t left = available();
    // The two ranges may overlap, hence memmove. Pointers into the buffer, such as a token read in
    // place, no longer hold afterwards.
    std::memmove(buf, cur, left);
    cur = buf;
    end = buf + left;
    std::size_t got = read(*this, buf + left, buf_size - left);
    // `eof` stays unset because moved bytes may still be unread; refill sets it once they are used
    // up.
    if (got == 0) drained = true;
    end += got;
  }
  return available();
}

void OutStream::spill() {
  std::size_t n = static_cast<std::size_t>(pos - buf);
  // Emptied even after a failure, since callers store at `pos` right after a spill and need the
  // room.
  pos = buf;
  if (n == 0 || failed) return;
  if (!drain(*this, buf, n)) failed = true;
}

void OutStream::put_spilling(std::string_view s) {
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
  // The longest 32-bit value, -2147483648, takes 11 characters and a NUL.
  int n = std::snprintf(digits, sizeof digits, "%i", v);
  put(std::string_view(digits, static_cast<std::size_t>(n)));
}

bool wait_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  while (poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool write_fully(int fd, const void* bytes, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && would_block(errno) && wait_ready(fd, POLLOUT)) continue;
    // A write that returns 0 also ends here instead of being repeated endlessly.
    return false;
  }
  return true;
}

}  // namespace quib
