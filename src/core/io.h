// SPDX-License-Identifier: MIT
// Byte streams of a conversion: an input with one byte of lookahead and an
// end-of-file indicator, and an output that writes whole runs.
//
// Both streams keep a fixed buffer; nothing grows with the document. Where the
// bytes come from and go to is a function pointer that is called only when a
// buffer runs dry or fills up, so the per-byte paths stay inline.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quib {

// The smallest buffer of a stream, and the buffers of a conversion between
// files.
constexpr std::size_t kStreamBuffer = 64 * 1024;
constexpr std::size_t kFileBuffer = 256 * 1024;

struct OutStream;

// The input. `eof` is the end-of-file indicator: it is set only by a read or a
// peek that finds no further byte, never by reading the last byte, and once set
// it stays set. A read error ends the input the same way and also sets `failed`.
struct InStream {
  const unsigned char* cur = nullptr;
  const unsigned char* end = nullptr;
  bool eof = false;
  bool failed = false;
  // The source has given its last byte: what is left is in [cur, end).
  bool drained = true;

  // Reads up to `room` bytes of the source into `dst`; 0 means the source has
  // no further byte (at its end, or after a read error, which the function
  // records in `failed` of the stream). Null for an input held in memory.
  std::size_t (*read)(InStream&, unsigned char* dst, std::size_t room) = nullptr;
  void* source = nullptr;
  // When the output has failed there is no point in reading on: the input
  // then ends as if it had reached its end.
  const OutStream* stop_with = nullptr;
  unsigned char* buf = nullptr;
  std::size_t buf_size = 0;

  // Slow path of get and peek: the buffer is empty. Returns false, with the
  // indicator set, when no further byte comes.
  bool refill();
  // Moves what is left to the front of the buffer and reads behind it, so
  // that at least `n` bytes stand ready where the source has them. Never
  // touches the indicator. Returns the bytes available.
  std::size_t top_up(std::size_t n);

  // The next byte, 0 to 255; -1 when the input has no further byte, which
  // sets the indicator.
  int get() {
    if (cur == end && !refill()) return -1;
    return *cur++;
  }
  // The next byte without consuming it, or -1 as `get` gives it.
  int peek() {
    if (cur == end && !refill()) return -1;
    return *cur;
  }
  // True once a read or a peek has found no further byte.
  bool at_end() const { return eof; }
  std::size_t available() const { return static_cast<std::size_t>(end - cur); }
  // At least `n` bytes available, reading ahead where needed.
  bool has(std::size_t n) { return available() >= n || top_up(n) >= n; }
};

// The output. A failed write is sticky: `failed` stays set, later bytes are
// dropped, and the run reports the failure in its result.
struct OutStream {
  unsigned char* pos = nullptr;
  unsigned char* limit = nullptr;
  unsigned char* buf = nullptr;
  bool failed = false;

  // Writes [buf, pos) to the destination; returns false when the write failed.
  bool (*drain)(OutStream&, const unsigned char*, std::size_t) = nullptr;
  void* sink = nullptr;

  // Hands the buffered bytes to the destination and empties the buffer.
  void spill();

  // Makes room for at least `n` bytes (n no larger than the buffer).
  void reserve(std::size_t n) {
    if (static_cast<std::size_t>(limit - pos) < n) spill();
  }
  void put(char c) {
    if (pos == limit) spill();
    *pos++ = static_cast<unsigned char>(c);
  }
  void put(std::string_view s) {
    if (static_cast<std::size_t>(limit - pos) < s.size()) return put_spilling(s);
    // An empty view may have no data at all, which memcpy may not be given.
    if (!s.empty()) std::memcpy(pos, s.data(), s.size());
    pos += s.size();
  }
  void put_spilling(std::string_view s);
  // Writes the first `n` of the 16 bytes at `bytes` (n at most 16), copied in
  // one step: for short pieces of markup kept in 16 bytes.
  void put16(const char* bytes, std::size_t n) {
    reserve(16);
    std::memcpy(pos, bytes, 16);
    pos += n;
  }
  // Signed decimal, as "%i" prints it.
  void put_int(int v);
};

// Descriptors. A read or write that a signal interrupts is made again, and
// one that would block on a non-blocking descriptor (O_NONBLOCK, set by
// whoever handed it over) waits for it; only a real error ends the run.

// Whether `err` is the error of a read or write that would have had to wait.
inline bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or has hung up or
// failed, which the next read or write then tells. False when the wait fails.
bool wait_ready(int fd, short events);

// Writes all `n` bytes to `fd`, going on after short writes, interrupted
// writes and a full non-blocking descriptor. False on any other failure.
bool write_fully(int fd, const void* bytes, std::size_t n);

}  // namespace quib
