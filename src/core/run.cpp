// SPDX-License-Identifier: MIT
#include "core/run.h"

#include <poll.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core/io.h"
#include "quib/quib.h"

namespace quib {

namespace {

bool drain_to_string(OutStream& out, const unsigned char* bytes, std::size_t n) {
  static_cast<std::string*>(out.sink)->append(reinterpret_cast<const char*>(bytes), n);
  return true;
}

// The output in memory: the stream's buffer is the room of `buf` past the
// `used` bytes written so far.
struct InPlace {
  OutBuffer* buf;
  std::size_t used;
};

// The bytes are in place already: the buffer moves on past them, onto room
// that is grown first where less than kOutputSlack is left.
bool drain_in_place(OutStream& out, const unsigned char*, std::size_t n) {
  auto* to = static_cast<InPlace*>(out.sink);
  OutBuffer& buf = *to->buf;
  to->used += n;
  if (buf.size - to->used < kOutputSlack) {
    std::size_t needed = buf.size * 2 > to->used + kOutputSlack ? buf.size * 2 : to->used + kOutputSlack;
    if (!buf.grow(buf, to->used, needed)) return false;
  }
  auto* base = reinterpret_cast<unsigned char*>(buf.data);
  out.buf = out.pos = base + to->used;
  out.limit = base + buf.size;
  return true;
}

bool grow_string(OutBuffer& buf, std::size_t, std::size_t needed) {
  auto* s = static_cast<std::string*>(buf.owner);
  s->resize(needed);
  buf.data = s->data();
  buf.size = s->size();
  return true;
}

// The functions of a Source and a Sink behind those of the streams. A read
// that claims more bytes than it was given room for is taken as a failed one.
std::size_t read_from_source(InStream& in, unsigned char* dst, std::size_t room) {
  const auto* src = static_cast<const Source*>(in.source);
  std::ptrdiff_t n = src->read(src->context, reinterpret_cast<char*>(dst), room);
  if (n >= 0 && static_cast<std::size_t>(n) <= room) return static_cast<std::size_t>(n);
  in.failed = true;
  return 0;
}

bool drain_to_sink(OutStream& out, const unsigned char* bytes, std::size_t n) {
  const auto* sink = static_cast<const Sink*>(out.sink);
  return sink->write(sink->context, reinterpret_cast<const char*>(bytes), n);
}

// A stdio stream as a Source or a Sink, with the failure that its last call
// met: a read that failed after some bytes hands those out first.
struct FileEnd {
  std::FILE* file;
  bool failed;
};

// The input is read through its stream, which hands out first what it holds
// already; a failed read there takes no byte from it, so one that a signal
// interrupted or that found a non-blocking input empty is simply made again.
std::ptrdiff_t read_file(void* context, char* buffer, std::size_t size) {
  auto* end = static_cast<FileEnd*>(context);
  if (end->failed) return -1;
  std::FILE* f = end->file;
  for (;;) {
    std::size_t n = std::fread(buffer, 1, size, f);
    if (!std::ferror(f)) return static_cast<std::ptrdiff_t>(n);
    int err = errno;
    if (err != EINTR && !(would_block(err) && wait_ready(fileno(f), POLLIN))) {
      end->failed = true;
      return n > 0 ? static_cast<std::ptrdiff_t>(n) : -1;
    }
    std::clearerr(f);
    if (n > 0) return static_cast<std::ptrdiff_t>(n);
  }
}

// The output is written to its descriptor: a stream drops what it holds when
// a write fails, so a write could not be made again through it. A stream
// without one (in memory, or on functions of its own) takes the bytes itself.
bool write_file(void* context, const char* bytes, std::size_t size) {
  auto* end = static_cast<FileEnd*>(context);
  if (end->failed) return false;
  int fd = fileno(end->file);
  end->failed = fd < 0 ? std::fwrite(bytes, 1, size, end->file) != size : !write_fully(fd, bytes, size);
  return !end->failed;
}

}  // namespace

std::size_t output_room(std::size_t input_size, Format from) {
  // Quarters of the input's size that its output takes, by input format, in
  // documents written by other programs: RTF loses its markup but keeps a
  // little more than half, HTML keeps less, and text gains some for its
  // breaks and escapes.
  constexpr std::array<std::size_t, 3> quarters = {
      /* rtf */ 3,
      /* html */ 2,
      /* text */ 5,
  };
  return input_size / 4 * quarters[static_cast<std::size_t>(from)] + kOutputSlack;
}

bool run_into(std::string_view input, OutBuffer& buf, std::size_t& written, const Run& run) {
  InStream in;
  in.cur = reinterpret_cast<const unsigned char*>(input.data());
  in.end = in.cur + input.size();
  InPlace into{&buf, 0};
  OutStream out;
  out.buf = out.pos = reinterpret_cast<unsigned char*>(buf.data);
  out.limit = out.buf + buf.size;
  out.drain = drain_in_place;
  out.sink = &into;
  run.fn(run.context, in, out);
  written = into.used;
  return !out.failed;
}

std::string run_in_memory(std::string_view input, Format from, const Run& run) {
  // A small document goes through a buffer on the stack, and its output is
  // copied once: cheaper than room of kOutputSlack bytes, filled in first.
  if (input.size() < kOutputSlack) {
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
    run.fn(run.context, in, out);
    return result;
  }
  // A larger one is written in place, into room reserved from its size; an
  // output much smaller than that room gives the rest back.
  std::string result(output_room(input.size(), from), '\0');
  OutBuffer buf{result.data(), result.size(), grow_string, &result};
  std::size_t written = 0;
  run_into(input, buf, written, run);
  result.resize(written);
  if (written < result.capacity() / 4) result.shrink_to_fit();
  return result;
}

StreamResult run_on_streams(Source source, Sink sink, const Run& run) {
  // Streams are read and written in larger runs than the stack should hold,
  // which cuts the time spent in the system (bench/RESULTS.md, history);
  // where that memory is not to be had, in runs of the smallest size.
  std::unique_ptr<unsigned char[]> file_bufs(new (std::nothrow) unsigned char[2 * kFileBuffer]);
  unsigned char small_bufs[2 * kStreamBuffer];
  unsigned char* in_buf = file_bufs ? file_bufs.get() : small_bufs;
  std::size_t buf_size = file_bufs ? kFileBuffer : kStreamBuffer;
  unsigned char* out_buf = in_buf + buf_size;
  InStream in;
  in.cur = in.end = in_buf;
  in.buf = in_buf;
  in.buf_size = buf_size;
  in.read = read_from_source;
  in.drained = false;
  in.source = &source;
  OutStream out;
  out.buf = out.pos = out_buf;
  out.limit = out_buf + buf_size;
  out.drain = drain_to_sink;
  out.sink = &sink;
  run.fn(run.context, in, out);
  StreamResult result;
  result.read_ok = !in.failed;
  result.write_ok = !out.failed;
  return result;
}

StreamResult run_on_files(std::FILE* in_file, std::FILE* out_file, const Run& run) {
  // What the output stream holds already goes first; if it cannot be
  // written, no write of the document is tried.
  FileEnd in{in_file, false};
  FileEnd out{out_file, std::fflush(out_file) != 0};
  StreamResult result = run_on_streams(Source{read_file, &in}, Sink{write_file, &out}, run);
  result.write_ok = result.write_ok && std::fflush(out_file) == 0 && !std::ferror(out_file);
  return result;
}

}  // namespace quib
