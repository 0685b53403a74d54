// Helpers shared by the tests: conversions over a chunked input, and running
// the real program in a scratch folder.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/conv_state.h"
#include "convert/convert.h"
#include "quib/quib.h"

namespace quib::test {

// An input held in memory that hands out at most `chunk` bytes per read. With
// a chunk of 1 no token is ever read in place: every byte goes through the
// stream's own read and peek.
struct ChunkedInput {
  std::string_view data;
  std::size_t chunk;
  std::size_t offset = 0;
  unsigned char buf[kStreamBuffer];
  InStream in;

  ChunkedInput(std::string_view d, std::size_t c) : data(d), chunk(c) {
    in.buf = buf;
    in.buf_size = sizeof buf;
    in.cur = in.end = buf;
    in.source = this;
    in.drained = false;
    in.read = [](InStream& s, unsigned char* dst, std::size_t room) -> std::size_t {
      auto* self = static_cast<ChunkedInput*>(s.source);
      std::size_t n = std::min({self->chunk, room, self->data.size() - self->offset});
      std::memcpy(dst, self->data.data() + self->offset, n);
      self->offset += n;
      return n;
    };
  }
};

// An output collected in a string.
struct StringOutput {
  std::string text;
  unsigned char buf[kStreamBuffer];
  OutStream out;

  StringOutput() {
    out.buf = out.pos = buf;
    out.limit = buf + sizeof buf;
    out.sink = &text;
    out.drain = [](OutStream& o, const unsigned char* b, std::size_t n) {
      static_cast<std::string*>(o.sink)->append(reinterpret_cast<const char*>(b), n);
      return true;
    };
  }
  const std::string& str() {
    out.spill();
    return text;
  }
};

// Converts with the input handed out `chunk` bytes at a time.
inline std::string convert_chunked(std::string_view input, Format from, Format to, bool font_sensitive,
                                   std::size_t chunk) {
  ChunkedInput in(input, chunk);
  StringOutput out;
  convert_streams(in.in, out.out, static_cast<std::int16_t>(from), static_cast<std::int16_t>(to), font_sensitive);
  return out.text;
}

// Converts from memory by the readers' token loops alone, without their fast
// loops, which must give the same bytes.
inline std::string convert_reference(std::string_view input, Format from, Format to, bool font_sensitive) {
  InStream in;
  in.cur = reinterpret_cast<const unsigned char*>(input.data());
  in.end = in.cur + input.size();
  StringOutput out;
  convert_streams(in, out.out, static_cast<std::int16_t>(from), static_cast<std::int16_t>(to), font_sensitive, false);
  return out.text;
}

// Names a parameterised case after the `name` of its row.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& i) const {
    std::string n = i.param.name;
    for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
  }
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
std::vector<std::string> corpus_files();

// The result of one run of the program.
struct Run {
  std::string out;  // standard output
  int status = -1;  // exit status, or 128 + signal
};

// Runs the program in `dir` with `args` (a shell word list, already quoted)
// and `stdin_bytes` on standard input.
Run run_program(const std::string& dir, const std::string& args, std::string_view stdin_bytes = {});

// Runs a shell script in `dir`, with the program's path in $QUIB; standard
// output is what the script writes to its standard output.
Run run_shell(const std::string& dir, const std::string& script);

// A fresh scratch folder, removed when the object goes.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace quib::test
