// SPDX-License-Identifier: MIT
// Plays a script of document events (tests/faithful_sink.h) into a faithful
// writer and prints what it writes: the read-back checks give other
// programs every construct the writers render, whatever the readers send.
//
//   faithful_play html|rtf|text [--fragment] SCRIPT
//   faithful_play record rtf|html|text FILE     (the script a reader sends)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "faithful/readers/readers.h"
#include "faithful/writers/writers.h"
#include "faithful_sink.h"

int main(int argc, char** argv) {
  using namespace quib;
  if (argc < 3) {
    std::fprintf(stderr, "usage: faithful_play html|rtf|text [--fragment] SCRIPT\n");
    return 2;
  }
  std::string format = argv[1];
  if (format == "record" && argc == 4) {
    std::ifstream f(argv[3], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    InStream in;
    in.cur = reinterpret_cast<const unsigned char*>(bytes.data());
    in.end = in.cur + bytes.size();
    quib::testing::ScriptSink sink;
    Options options;
    Charset charset;
    std::string from = argv[2];
    if (from == "rtf") {
      faithful::read_rtf(in, sink, options, charset);
    } else if (from == "html") {
      faithful::read_html(in, sink, options, charset);
    } else {
      faithful::read_text(in, sink, options, charset);
    }
    std::fwrite(sink.script.data(), 1, sink.script.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  Options options;
  options.fragment = argc > 3 && std::string(argv[2]) == "--fragment";
  std::string script = argv[argc - 1];
  std::vector<unsigned char> buf(kStreamBuffer);
  OutStream out;
  out.buf = out.pos = buf.data();
  out.limit = buf.data() + buf.size();
  out.drain = [](OutStream&, const unsigned char* bytes, std::size_t n) {
    return std::fwrite(bytes, 1, n, stdout) == n;
  };
  auto writer = format == "html"  ? faithful::make_html_writer(out, options)
                : format == "rtf" ? faithful::make_rtf_writer(out, options)
                                  : faithful::make_text_writer(out, options);
  quib::testing::play(*writer, script);
  out.spill();
  return 0;
}
