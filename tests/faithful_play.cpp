// SPDX-License-Identifier: MIT
// Plays a script of document events (tests/faithful_sink.h) into a faithful
// writer and prints what it writes: the read-back checks give other
// programs every construct the writers render, whatever the readers send.
//
//   faithful_play html|rtf|text [--fragment] SCRIPT
#include <cstdio>
#include <string>
#include <vector>

#include "faithful/writers/writers.h"
#include "faithful_sink.h"

int main(int argc, char** argv) {
  using namespace quib;
  if (argc < 3) {
    std::fprintf(stderr, "usage: faithful_play html|rtf|text [--fragment] SCRIPT\n");
    return 2;
  }
  std::string format = argv[1];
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
