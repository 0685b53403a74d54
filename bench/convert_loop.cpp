// SPDX-License-Identifier: MIT
// The library's own loop over many small documents held in memory, for the
// Python package's benchmark (bench/python_bench.py) to compare with.
//
//   quib_convert_loop DOCS_FILE FROM TO ROUNDS
//
// DOCS_FILE holds the documents one after another, each behind its length as
// four bytes, least significant first. FROM and TO are rtf, html or text.
// Each round keeps every output, as a program that converts a batch does.
// Prints the best time of ROUNDS rounds in seconds, the number of documents
// and the output bytes of one round.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "quib/quib.h"

namespace {

bool format_of(const char* name, quib::Format* f) {
  struct Named {
    const char* name;
    quib::Format format;
  };
  for (Named n :
       {Named{"rtf", quib::Format::rtf}, Named{"html", quib::Format::html}, Named{"text", quib::Format::text}}) {
    if (std::strcmp(name, n.name) == 0) {
      *f = n.format;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  quib::Format from{};
  quib::Format to{};
  if (argc != 5 || !format_of(argv[2], &from) || !format_of(argv[3], &to)) {
    std::fprintf(stderr, "usage: quib_convert_loop DOCS_FILE rtf|html|text rtf|html|text ROUNDS\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string_view> docs;
  for (std::size_t at = 0; at + 4 <= all.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(all.data() + at);
    std::size_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::size_t>(p[3]) << 24;
    docs.emplace_back(all.data() + at + 4, n);
    at += 4 + n;
  }
  double best = 0;
  std::size_t out_bytes = 0;
  for (int round = 0; round < std::atoi(argv[4]); ++round) {
    std::vector<std::string> outs;
    outs.reserve(docs.size());
    auto start = std::chrono::steady_clock::now();
    for (std::string_view doc : docs) outs.push_back(quib::convert(doc, from, to, {.exact = true}));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (round == 0 || took.count() < best) best = took.count();
    out_bytes = 0;
    for (const std::string& out : outs) out_bytes += out.size();
  }
  std::printf("%.6f %zu %zu\n", best, docs.size(), out_bytes);
  return 0;
}
