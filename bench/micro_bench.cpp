// SPDX-License-Identifier: MIT
// Microbenchmarks: every pairing through the public conversion, the three
// scanners alone, and the writers' text and flush routines alone, on the
// generated 4 MiB documents of the other benchmarks (bench/gen_docs.py).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "exact/conv_state.h"
#include "exact/readers/html_reader.h"
#include "exact/readers/rtf_reader.h"
#include "exact/readers/text_reader.h"
#include "exact/scanner.h"
#include "exact/writer.h"
#include "exact/writers/html_writer.h"
#include "exact/writers/rtf_writer.h"
#include "exact/writers/text_writer.h"
#include "quib/quib.h"

namespace {

// The 4 MiB documents that bench/gen_docs.py writes, from the folder that
// QUIB_BENCH_DATA names (bench/run.sh sets it to the folder it writes them
// to), read once.
std::string read_document(const char* name) {
  const char* dir = std::getenv("QUIB_BENCH_DATA");
  std::string path = std::string(dir != nullptr ? dir : ".") + "/" + name;
  std::ifstream f(path, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!f.good() && !f.eof()) d.clear();
  if (d.empty()) {
    std::fprintf(stderr,
                 "quib_micro_bench: cannot read %s: write the documents with python3 bench/gen_docs.py DIR "
                 "and set QUIB_BENCH_DATA=DIR\n",
                 path.c_str());
    std::exit(1);
  }
  return d;
}

const std::string& document(quib::Format f) {
  static const std::string rtf = read_document("letter-4m.rtf");
  static const std::string html = read_document("page-4m.html");
  static const std::string text = read_document("notes-4m.txt");
  switch (f) {
    case quib::Format::rtf: return rtf;
    case quib::Format::html: return html;
    default: return text;
  }
}

// --- Whole conversions, through the public interface ---------------------

void BM_Convert(benchmark::State& state, quib::Format from, quib::Format to) {
  const std::string& input = document(from);
  std::size_t out_size = 0;
  for (auto _ : state) {
    std::string out = quib::convert(input, from, to, {.exact = true});
    out_size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.counters["out_MiB"] = static_cast<double>(out_size) / (1 << 20);
}

using quib::Format;
BENCHMARK_CAPTURE(BM_Convert, rtf_html, Format::rtf, Format::html);
BENCHMARK_CAPTURE(BM_Convert, rtf_rtf, Format::rtf, Format::rtf);
BENCHMARK_CAPTURE(BM_Convert, rtf_text, Format::rtf, Format::text);
BENCHMARK_CAPTURE(BM_Convert, html_html, Format::html, Format::html);
BENCHMARK_CAPTURE(BM_Convert, html_rtf, Format::html, Format::rtf);
BENCHMARK_CAPTURE(BM_Convert, html_text, Format::html, Format::text);
BENCHMARK_CAPTURE(BM_Convert, text_text, Format::text, Format::text);
BENCHMARK_CAPTURE(BM_Convert, text_html, Format::text, Format::html);
BENCHMARK_CAPTURE(BM_Convert, text_rtf, Format::text, Format::rtf);

// --- Scanners alone -------------------------------------------------------

quib::InStream memory_input(const std::string& s) {
  quib::InStream in;
  in.cur = reinterpret_cast<const unsigned char*>(s.data());
  in.end = in.cur + s.size();
  return in;
}

// Scans the whole input; returns the number of tokens.
template <void (*Scan)(quib::InStream&, quib::exact::Token&)>
std::int64_t scan_all(const std::string& input) {
  std::int64_t tokens = 0;
  quib::InStream in = memory_input(input);
  quib::exact::Token tok;
  while (!in.at_end()) {
    Scan(in, tok);
    benchmark::DoNotOptimize(tok.len);
    ++tokens;
  }
  return tokens;
}

void BM_Scan(benchmark::State& state, quib::Format f) {
  const std::string& input = document(f);
  std::int64_t tokens = 0;
  for (auto _ : state) {
    switch (f) {
      case Format::rtf: tokens += scan_all<quib::exact::rtf_token>(input); break;
      case Format::html: tokens += scan_all<quib::exact::html_token>(input); break;
      default: tokens += scan_all<quib::exact::text_token>(input); break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Scan, rtf, Format::rtf);
BENCHMARK_CAPTURE(BM_Scan, html, Format::html);
BENCHMARK_CAPTURE(BM_Scan, text, Format::text);

// --- Writers alone ----------------------------------------------------------

bool drain_nowhere(quib::OutStream&, const unsigned char*, std::size_t) { return true; }

// An output stream whose bytes are thrown away as the buffer fills.
struct NullOutput {
  unsigned char buf[quib::kStreamBuffer];
  quib::OutStream out;
  NullOutput() {
    out.buf = out.pos = buf;
    out.limit = buf + sizeof buf;
    out.drain = drain_nowhere;
  }
};

// The text tokens of the plain-text document: the pieces that a reader
// hands to a writer.
const std::vector<std::string_view>& pieces() {
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> v;
    const std::string& s = document(Format::text);
    quib::InStream in = memory_input(s);
    quib::exact::Token tok;
    while (!in.at_end()) {
      const unsigned char* before = in.cur;
      quib::exact::text_token(in, tok);
      // Views into the document itself, which outlives them.
      auto start = static_cast<std::size_t>(before - reinterpret_cast<const unsigned char*>(s.data()));
      if (tok.len > 0 && tok.first() != '\n') v.emplace_back(s.data() + start, tok.len);
    }
    return v;
  }();
  return all;
}

template <quib::exact::PutTextFn PutText>
void BM_PutText(benchmark::State& state) {
  const auto& text = pieces();
  std::size_t bytes = 0;
  for (std::string_view p : text) bytes += p.size();
  NullOutput sink;
  quib::exact::ConvState st;
  st.out = &sink.out;
  for (auto _ : state) {
    for (std::string_view p : text) PutText(st, p);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK_TEMPLATE(BM_PutText, quib::exact::html_put_text)->Name("BM_PutText/html");
BENCHMARK_TEMPLATE(BM_PutText, quib::exact::rtf_put_text)->Name("BM_PutText/rtf");
BENCHMARK_TEMPLATE(BM_PutText, quib::exact::text_put_text)->Name("BM_PutText/text");

// A flush in front of every piece, as the readers make it: with `toggle`
// bold changes before every other flush, otherwise the requests never
// change and every flush finds nothing to do.
template <quib::exact::FlushFn Flush>
void BM_Flush(benchmark::State& state) {
  const bool toggle = state.range(0) != 0;
  NullOutput sink;
  quib::exact::ConvState st;
  st.out = &sink.out;
  quib::exact::reset_attrs(st, quib::exact::Reset::full);
  constexpr int kFlushes = 1024;
  for (auto _ : state) {
    for (int i = 0; i < kFlushes; ++i) {
      if (toggle && (i & 1) == 0)
        st.wanted[quib::exact::kAttrBold] = st.wanted[quib::exact::kAttrBold] != 0 ? 0 : quib::exact::kOn;
      quib::exact::Writer<Flush, quib::exact::html_put_text, quib::exact::html_put_text, quib::exact::HtmlText>::flush(
          st);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFlushes);
}

BENCHMARK_TEMPLATE(BM_Flush, quib::exact::settled_flush<quib::exact::html_flush>)
    ->Name("BM_Flush/html")
    ->ArgName("toggle")
    ->Arg(0)
    ->Arg(1);
BENCHMARK_TEMPLATE(BM_Flush, quib::exact::settled_flush<quib::exact::rtf_flush>)
    ->Name("BM_Flush/rtf")
    ->ArgName("toggle")
    ->Arg(0)
    ->Arg(1);
BENCHMARK_TEMPLATE(BM_Flush, quib::exact::text_flush)->Name("BM_Flush/text")->ArgName("toggle")->Arg(0)->Arg(1);

}  // namespace
