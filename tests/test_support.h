// SPDX-License-Identifier: MIT
// Helpers shared by the tests and the fuzz target: conversions over a chunked
// input, without the fast loops and through FILE* streams; the frames of the
// outputs; and running the real program in a scratch folder.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exact/conv_state.h"
#include "exact/run.h"
#include "memory_streams.h"
#include "quib/quib.h"
#include "testing/testing.h"

namespace quib::test {

using namespace exact;

using testing::StringOutput;

// Converts with the input handed out `chunk` bytes at a time.
inline std::string convert_chunked(std::string_view input, Format from, Format to, bool font_sizes, std::size_t chunk) {
  testing::MemorySource in(input, chunk);
  StringOutput out;
  convert_streams(in.stream(), out.out, reader_for(from, to), font_sizes);
  return out.text;
}

// One of the nine pairings of an input and an output format, and all of them.
struct Pairing {
  Format from;
  Format to;
};
constexpr Pairing kAllPairings[] = {
    {Format::rtf, Format::html},  {Format::rtf, Format::rtf},  {Format::rtf, Format::text},
    {Format::html, Format::html}, {Format::html, Format::rtf}, {Format::html, Format::text},
    {Format::text, Format::html}, {Format::text, Format::rtf}, {Format::text, Format::text}};

// The letter of a format in the program's options (-fh, -ot) and in the
// names of cases.
constexpr char format_letter(Format f) { return f == Format::rtf ? 'r' : f == Format::html ? 'h' : 't'; }

// Names a case of a pairing "r_to_h" and so on.
struct PairingName {
  template <class Info>
  std::string operator()(const Info& i) const {
    return std::string(1, format_letter(i.param.from)) + "_to_" + format_letter(i.param.to);
  }
};
// Converts from memory by the readers' token loops alone, without their fast
// loops, which must give the same bytes.
inline std::string convert_reference(std::string_view input, Format from, Format to, bool font_sizes) {
  InStream in;
  in.cur = reinterpret_cast<const unsigned char*>(input.data());
  in.end = in.cur + input.size();
  StringOutput out;
  convert_streams(in, out.out, testing::reference_reader_for(from, to), font_sizes);
  return out.text;
}

// Converts through the FILE* interface, from fmemopen into open_memstream,
// into `result`, with the status in `status`. Returns false when a stream
// could not be set up.
inline bool convert_through_files(std::string_view input, Format from, Format to, Options options, std::string& result,
                                  StreamResult& status) {
  static char nothing[1];
  std::FILE* in = fmemopen(input.empty() ? nothing : const_cast<char*>(input.data()), input.size(), "rb");
  if (in == nullptr) return false;
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  status = convert(in, out, from, to, options);
  std::fclose(in);
  std::fclose(out);
  result.assign(bytes, size);
  std::free(bytes);
  return true;
}

// The frames of the two marked-up formats around a body.
inline const std::string kHtmlOpen = "<html>\n";
inline const std::string kHtmlClose = "</html>\n";
inline std::string html_doc(std::string_view body) { return kHtmlOpen + std::string(body) + kHtmlClose; }
inline std::string rtf_doc(std::string_view body) { return "{\\rtf1\\ansi " + std::string(body) + "}"; }

// What is wrong with the frame of `out`, which every output of the format `to`
// has whatever the input, or null: HTML opens with the document tag and
// closes it once (the closing flush may still write markup after it); RTF
// opens with the header word and ends with the closing brace. Plain text has
// no frame.
inline const char* frame_fault(std::string_view out, Format to) {
  if (to == Format::html) {
    std::size_t at = out.find(kHtmlClose);
    if (out.substr(0, kHtmlOpen.size()) != kHtmlOpen) return "HTML output does not begin with <html>";
    if (at == std::string_view::npos) return "HTML output has no </html>";
    if (out.find(kHtmlClose, at + 1) != std::string_view::npos) return "HTML output closes twice";
    if (out.find(kHtmlOpen, 1) != std::string_view::npos) return "HTML output opens twice";
  } else if (to == Format::rtf) {
    constexpr std::string_view header = "{\\rtf1\\ansi ";
    if (out.substr(0, header.size()) != header) return "RTF output does not begin with the header";
    if (out.empty() || out.back() != '}') return "RTF output does not end with }";
  }
  return nullptr;
}

// `unit` `n` times over.
inline std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) s.append(unit);
  return s;
}

// The banner that the program prints first on every run.
inline const std::string kBanner = "quib. A RTF to HTML converter.\nType  quibw32 -?  for help. Version 1.10\n";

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
