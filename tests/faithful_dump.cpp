// faithful_dump FORMAT IN OUT: reads IN (html or text) with a faithful
// reader and writes its text as innerText lays it out, in UTF-8; prints the
// charset chosen and where it came from. For scoring the readers on a corpus
// and for timing them.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "faithful_sink.h"
#include "readers/faithful/faithful_readers.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: faithful_dump html|text IN OUT\n");
    return 2;
  }
  std::ifstream f(argv[2], std::ios::binary);
  if (!f) return 1;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  quib::InStream in;
  in.cur = bytes.data();
  in.end = bytes.data() + bytes.size();
  quib::testing::InnerTextSink sink;
  quib::text::ReadOptions options;
  quib::text::CharsetChoice charset;
  std::string_view format = argv[1];
  if (format == "html")
    quib::faithful_read_html(in, sink, options, charset);
  else
    quib::faithful_read_text(in, sink, options, charset);
  std::ofstream o(argv[3], std::ios::binary);
  o << sink.out;
  std::fprintf(stderr, "%s %d\n", charset.name.c_str(), static_cast<int>(charset.source));
  return 0;
}
