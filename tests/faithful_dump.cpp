// SPDX-License-Identifier: MIT
// faithful_dump FORMAT IN OUT: reads IN (rtf, html or text) with a faithful
// reader and writes its text as innerText lays it out, in UTF-8; prints the
// charset chosen and where it came from. For scoring the readers on a corpus
// and for timing them.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "faithful/readers/readers.h"
#include "faithful_sink.h"
#include "text/encoding.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: faithful_dump rtf|html|text|decode=LABEL IN OUT\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[2], "rb");
  if (!f) return 1;
  std::vector<unsigned char> bytes;
  // Room for the whole file at once, so that the peak memory is the input
  // plus what the reader holds.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    std::fseek(f, 0, SEEK_SET);
  }
  unsigned char chunk[1 << 16];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  quib::InStream in;
  in.cur = bytes.data();
  in.end = bytes.data() + bytes.size();
  // Into /dev/null the text is only counted, so that a timing measures the
  // reader.
  struct CountingSink final : quib::faithful::DocumentSink {
    std::size_t bytes = 0;
    void title(std::string_view) override {}
    void language(std::string_view) override {}
    void text(std::string_view s, const quib::faithful::Style&) override { bytes += s.size(); }
    void line_break() override {}
    void paragraph_end() override {}
    void block_break(int) override {}
    void finish() override {}
  } counting;
  quib::testing::InnerTextSink text_sink;
  bool timing = std::string_view(argv[3]) == "/dev/null";
  quib::faithful::DocumentSink& sink = timing ? static_cast<quib::faithful::DocumentSink&>(counting) : text_sink;
  quib::Options options;
  quib::Charset charset;
  std::string_view format = argv[1];
  if (format.starts_with("decode=")) {
    // decode=LABEL: the bytes through that encoding's decoder alone.
    const quib::text::Encoding* e = quib::text::encoding_for_label(format.substr(7));
    if (!e) return 2;
    std::ofstream o(argv[3], std::ios::binary);
    o << quib::text::decode_all(*e, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return 0;
  }
  if (format == "rtf")
    quib::faithful::read_rtf(in, sink, options, charset);
  else if (format == "html")
    quib::faithful::read_html(in, sink, options, charset);
  else
    quib::faithful::read_text(in, sink, options, charset);
  std::ofstream o(argv[3], std::ios::binary);
  o << text_sink.out;
  std::fprintf(stderr, "%s %d\n", charset.name.c_str(), static_cast<int>(charset.source));
  return 0;
}
