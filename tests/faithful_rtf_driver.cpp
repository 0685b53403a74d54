// SPDX-License-Identifier: MIT
// Reads an RTF file with the faithful reader and writes its text as UTF-8, a
// line for each paragraph and line break: for scoring the reader against
// other programs' text.
//
//   faithful_rtf_driver IN.rtf OUT.txt
#include <cstdio>
#include <string>

#include "faithful/document.h"
#include "faithful/readers/readers.h"

namespace {

struct LinesSink : quib::faithful::DocumentSink {
  std::FILE* out;
  explicit LinesSink(std::FILE* f) : out(f) {}
  void title(std::string_view) override {}
  void language(std::string_view) override {}
  void text(std::string_view utf8, const quib::faithful::Style&) override {
    std::fwrite(utf8.data(), 1, utf8.size(), out);
  }
  void line_break() override { std::fputc('\n', out); }
  void paragraph_end() override { std::fputc('\n', out); }
  void block_break(int) override { std::fputc('\n', out); }
  void finish() override { std::fputc('\n', out); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.rtf OUT.txt\n", argv[0]);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) return 1;
  static unsigned char buf[quib::kFileBuffer];
  quib::InStream stream;
  stream.buf = buf;
  stream.buf_size = sizeof buf;
  stream.cur = stream.end = buf;
  stream.drained = false;
  stream.source = in;
  stream.read = [](quib::InStream& s, unsigned char* dst, std::size_t room) {
    return std::fread(dst, 1, room, static_cast<std::FILE*>(s.source));
  };
  LinesSink sink(out);
  quib::Charset charset;
  quib::faithful::read_rtf(stream, sink, {}, charset);
  std::fprintf(stderr, "%s (%d)\n", charset.name.c_str(), static_cast<int>(charset.source));
  return std::fclose(out) == 0 ? 0 : 1;
}
