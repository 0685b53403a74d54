/*
 * Runs one conversion between two streams, over memory or over stdio files. Each convert overload
 * sets up an InStream and an OutStream with the callbacks that move their bytes, then passes both
 * to convert_streams, which ties them into one ConvState and starts the reader. Output gathers in
 * a buffer local to the overload, so the final spill has to come before that call returns.
 */
#include "convert/convert.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "convert/pairings.h"
#include "quib/quib.h"

namespace quib {

void convert_streams(InStream& in, OutStream& out, std::int16_t from, std::int16_t to, bool font_sensitive,
                     bool fast_loops) {
  ConvState st;
  st.font_sensitive = font_sensitive ? kOn : 0;
  st.in_format = from;
  st.out_format = to;
  st.column = 0;
  st.in = &in;
  st.out = &out;
  in.stop_with = &out;
  run_reader(st, fast_loops);
  out.spill();
}

namespace {

std::int16_t format_number(Format f) { return static_cast<std::int16_t>(f); }

bool drain_to_string(OutStream& out, const unsigned char* bytes, std::size_t n) {
  static_cast<std::string*>(out.sink)->append(reinterpret_cast<const char*>(bytes), n);
  // Never reports failure: a string that cannot grow throws instead.
  return true;
}

std::size_t read_from_file(InStream& in, unsigned char* dst, std::size_t room) {
  auto* f = static_cast<std::FILE*>(in.source);
  std::size_t n = std::fread(dst, 1, room, f);
  // A count of 0 means end of file or an error, and only ferror tells which. Bytes that arrive
  // ahead of an error are still passed on.
  if (n == 0 && std::ferror(f)) in.failed = true;
  return n;
}

bool drain_to_file(OutStream& out, const unsigned char* bytes, std::size_t n) {
  return std::fwrite(bytes, 1, n, static_cast<std::FILE*>(out.sink)) == n;
}

}  // namespace

std::string convert(std::string_view input, Format from, Format to, Options options) {
  std::string result;
  InStream in;
  // The input is read in place, all of it between cur and end, so no read callback is set.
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
  // One block serves both streams: input in the first half, output in the second.
  unsigned char* out_buf = in_buf + buf_size;
  InStream in;
  // Nothing is buffered yet, so the first byte has to come through read_from_file.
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
  convert_streams(in, out, format_number(from), format_number(to), options.font_sensitive);
  StreamResult result;
  result.read_ok = !in.failed;
  // fwrite may leave bytes in stdio's own buffer, so a full disk can show only at fflush. Both
  // files stay open for the caller.
  result.write_ok = !out.failed && std::fflush(out_file) == 0 && !std::ferror(out_file);
  return result;
}

}  // namespace quib
