#include "core/convert.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "quib/quib.h"

namespace quib {

void convert_streams(InStream& in, OutStream& out, std::int16_t from, std::int16_t to, bool font_sensitive) {
  ConvState st;
  st.font_sensitive = font_sensitive ? kOn : 0;
  st.in_format = from;
  st.out_format = to;
  st.column = 0;
  st.in = &in;
  st.out = &out;
  in.stop_with = &out;
  run_reader(st);
  out.spill();
}

namespace {

std::int16_t format_number(Format f) { return static_cast<std::int16_t>(f); }

bool drain_to_string(OutStream& out, const unsigned char* bytes, std::size_t n) {
  static_cast<std::string*>(out.sink)->append(reinterpret_cast<const char*>(bytes), n);
  return true;
}

// The input is read through its stream, which hands out first what it holds
// already; a failed read there takes no byte from it, so one that a signal
// interrupted or that found a non-blocking input empty is simply made again.
std::size_t read_from_file(InStream& in, unsigned char* dst, std::size_t room) {
  auto* f = static_cast<std::FILE*>(in.source);
  if (in.failed) return 0;
  for (;;) {
    std::size_t n = std::fread(dst, 1, room, f);
    if (!std::ferror(f)) return n;
    int err = errno;
    if (err != EINTR && !(would_block(err) && wait_ready(fileno(f), POLLIN))) {
      in.failed = true;
      return n;
    }
    std::clearerr(f);
    if (n > 0) return n;
  }
}

// The output is written to its descriptor: a stream drops what it holds when
// a write fails, so a write could not be made again through it. A stream
// without one (in memory, or on functions of its own) takes the bytes itself.
bool drain_to_file(OutStream& out, const unsigned char* bytes, std::size_t n) {
  auto* f = static_cast<std::FILE*>(out.sink);
  int fd = fileno(f);
  if (fd < 0) return std::fwrite(bytes, 1, n, f) == n;
  return write_fully(fd, bytes, n);
}

}  // namespace

std::string convert(std::string_view input, Format from, Format to, Options options) {
  std::string result;
  InStream in;
  in.cur = reinterpret_cast<const unsigned char*>(input.data());
  in.end = in.cur + input.size();
  unsigned char out_buf[kStreamBuffer];
  OutStream out;
  out.buf = out.pos = out_buf;
  out.limit = out_buf + sizeof out_buf;
  out.drain = drain_to_string;
  out.sink = &result;
  convert_streams(in, out, format_number(from), format_number(to), options.font_sensitive);
  return result;
}

StreamResult convert(std::FILE* in_file, std::FILE* out_file, Format from, Format to, Options options) {
  // Files are read and written in larger runs than the stack should hold,
  // which cuts the time spent in the system by about a fifth; where that
  // memory is not to be had, in runs of the smallest size.
  std::unique_ptr<unsigned char[]> file_bufs(new (std::nothrow) unsigned char[2 * kFileBuffer]);
  unsigned char small_bufs[2 * kStreamBuffer];
  unsigned char* in_buf = file_bufs ? file_bufs.get() : small_bufs;
  std::size_t buf_size = file_bufs ? kFileBuffer : kStreamBuffer;
  unsigned char* out_buf = in_buf + buf_size;
  InStream in;
  in.cur = in.end = in_buf;
  in.buf = in_buf;
  in.buf_size = buf_size;
  in.read = read_from_file;
  in.drained = false;
  in.source = in_file;
  OutStream out;
  out.buf = out.pos = out_buf;
  out.limit = out_buf + buf_size;
  out.drain = drain_to_file;
  out.sink = out_file;
  // What the stream holds already goes first; if it cannot be written, the
  // conversion ends at once.
  out.failed = std::fflush(out_file) != 0;
  convert_streams(in, out, format_number(from), format_number(to), options.font_sensitive);
  StreamResult result;
  result.read_ok = !in.failed;
  result.write_ok = !out.failed && std::fflush(out_file) == 0 && !std::ferror(out_file);
  return result;
}

}  // namespace quib
