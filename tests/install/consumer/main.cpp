// SPDX-License-Identifier: MIT
// quib_consumer [-s] FROM TO FILE
//
// Reads FILE whole, converts it in memory from FROM to TO (each one of the
// letters r, h, t) and writes the result to standard output. -s takes font
// sizes from RTF input.
#include <quib/quib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool format_of(const char* letter, quib::Format& format) {
  if (std::strlen(letter) != 1) return false;
  switch (letter[0]) {
    case 'r': format = quib::Format::rtf; return true;
    case 'h': format = quib::Format::html; return true;
    case 't': format = quib::Format::text; return true;
    default: return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  quib::Options options;
  options.exact = true;  // the bytes of quibw32, which the test compares
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "-s") == 0) {
    options.font_sizes = true;
    first = 2;
  }
  quib::Format from{};
  quib::Format to{};
  if (argc - first != 3 || !format_of(argv[first], from) || !format_of(argv[first + 1], to)) {
    std::fprintf(stderr, "usage: quib_consumer [-s] r|h|t r|h|t FILE\n");
    return 2;
  }
  std::ifstream file(argv[first + 2], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "quib_consumer: cannot open %s\n", argv[first + 2]);
    return 1;
  }
  std::string input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string output = quib::convert(input, from, to, options);
  if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() || std::fflush(stdout) != 0) {
    return 1;
  }
  return 0;
}
