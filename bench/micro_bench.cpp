// Microbenchmarks: every pairing through the public conversion, the three
// scanners alone, and the writers' text and flush routines alone, on
// documents of 1 MiB that are made here, the same bytes on every run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/conv_state.h"
#include "core/scanner.h"
#include "core/writer.h"
#include "quib/quib.h"
#include "readers/html_reader.h"
#include "readers/rtf_reader.h"
#include "readers/text_reader.h"
#include "writers/html_writer.h"
#include "writers/rtf_writer.h"
#include "writers/text_writer.h"

namespace {

constexpr std::size_t kDocSize = std::size_t{1} << 20;

// A fixed linear congruential sequence: the documents do not depend on the
// standard library's generators.
class Rng {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

 private:
  std::uint64_t state_ = 20240611;
};

// Ordinary words of 2 to 10 letters, short ones more often.
class Prose {
 public:
  Prose() {
    static constexpr std::string_view letters = "eeeettaaooiinnsshhrrdlcumwfgypbvkjxqz";
    static constexpr int lengths[] = {2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8, 9, 10};
    for (int i = 0; i < 2000; ++i) {
      std::string w;
      int n = lengths[rng_.below(sizeof lengths / sizeof lengths[0])];
      for (int k = 0; k < n; ++k) w += letters[rng_.below(static_cast<std::uint32_t>(letters.size()))];
      words_.push_back(w);
    }
  }
  Rng& rng() { return rng_; }
  const std::string& word() { return words_[rng_.below(static_cast<std::uint32_t>(words_.size()))]; }

  // A sentence; `style` wraps a run of words in markup now and then, and
  // `accent` gives a word an accented letter.
  template <class Style, class Accent>
  std::string sentence(Style style, Accent accent) {
    std::string s;
    int n = 4 + static_cast<int>(rng_.below(12));
    for (int i = 0; i < n; ++i) {
      if (i > 0) s += ' ';
      std::string w = word();
      if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      if (rng_.chance(2)) w = accent(w);
      if (i > 0 && rng_.chance(8)) w = style(w + ' ' + word());
      s += w;
      if (i + 1 < n && rng_.chance(7)) s += ',';
    }
    s += ".....?!:"[rng_.below(8)];
    return s;
  }

 private:
  Rng rng_;
  std::vector<std::string> words_;
};

std::string make_rtf() {
  Prose p;
  Rng& r = p.rng();
  std::string d =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}}\r\n"
      "{\\colortbl ;\\red0\\green0\\blue0;\\red192\\green0\\blue0;}\r\n"
      "{\\stylesheet{\\ql \\f0\\fs24 \\snext0 Normal;}{\\s1\\b\\f1\\fs32 \\sbasedon0 heading 1;}}\r\n";
  auto style = [&r](const std::string& w) {
    switch (r.below(3)) {
      case 0: return "\\b " + w + "\\b0";
      case 1: return "\\i " + w + "\\i0";
      default: return "\\ul " + w + "\\ulnone";
    }
  };
  auto accent = [&r](const std::string& w) {
    return w.substr(0, 1) + (r.chance(50) ? "\\'e9" : "\\'fc") + w.substr(1);
  };
  while (d.size() < kDocSize) {
    d += "\\pard\\plain \\ql \\sa120\\f0\\fs24 ";
    if (r.chance(15)) d += "\\tab ";
    std::size_t line = d.size();
    for (std::uint32_t n = 2 + r.below(6); n > 0; --n) {
      d += p.sentence(style, accent);
      d += ' ';
      if (d.size() - line > 200) {
        d += "\r\n";
        line = d.size();
      }
    }
    d += "\\par\r\n";
  }
  return d + "}";
}

std::string make_html() {
  Prose p;
  Rng& r = p.rng();
  std::string d = "<html>\n<head>\n<title>Minutes</title>\n</head>\n<body>\n<center><h2>Minutes</h2></center>\n";
  auto style = [&r](const std::string& w) -> std::string {
    switch (r.below(6)) {
      case 0: return "<b>" + w + "</b>";
      case 1: return "<i>" + w + "</i>";
      case 2: return "<em>" + w + "</em>";
      case 3: return "<a href=\"section" + std::to_string(r.below(40)) + ".html\">" + w + "</a>";
      case 4: return "<span class=\"x\">" + w + "</span>";
      default: return w + (r.chance(50) ? " &amp; " : " &lt; ") + "x";
    }
  };
  auto accent = [&r](const std::string& w) { return w.substr(0, 1) + (r.chance(50) ? "\xe9" : "\xfc") + w.substr(1); };
  while (d.size() < kDocSize) {
    d += "<p>";
    std::size_t line = d.size();
    for (std::uint32_t n = 2 + r.below(6); n > 0; --n) {
      d += p.sentence(style, accent);
      if (r.chance(20)) {
        d += "<br>\n";
        line = d.size();
      } else if (d.size() - line > 70) {
        d += '\n';
        line = d.size();
      } else {
        d += ' ';
      }
    }
    d += "</p>\n";
  }
  return d + "</body>\n</html>\n";
}

std::string make_text() {
  Prose p;
  Rng& r = p.rng();
  auto plain = [](const std::string& w) { return w; };
  auto accent = [](const std::string& w) { return w; };
  std::string d;
  while (d.size() < kDocSize) {
    bool wrapped = r.chance(60);
    std::size_t line = d.size();
    for (std::uint32_t n = 1 + r.below(8); n > 0; --n) {
      d += p.sentence(plain, accent);
      if (wrapped && d.size() - line > 60) {
        d += '\n';
        line = d.size();
      } else {
        d += ' ';
      }
    }
    d += "\n\n";
  }
  return d;
}

const std::string& document(quib::Format f) {
  static const std::string rtf = make_rtf();
  static const std::string html = make_html();
  static const std::string text = make_text();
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
    std::string out = quib::convert(input, from, to);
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
template <void (*Scan)(quib::InStream&, quib::Token&)>
std::int64_t scan_all(const std::string& input) {
  std::int64_t tokens = 0;
  quib::InStream in = memory_input(input);
  quib::Token tok;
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
      case Format::rtf: tokens += scan_all<quib::rtf_token>(input); break;
      case Format::html: tokens += scan_all<quib::html_token>(input); break;
      default: tokens += scan_all<quib::text_token>(input); break;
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
    quib::Token tok;
    while (!in.at_end()) {
      const unsigned char* before = in.cur;
      quib::text_token(in, tok);
      // Views into the document itself, which outlives them.
      auto start = static_cast<std::size_t>(before - reinterpret_cast<const unsigned char*>(s.data()));
      if (tok.len > 0 && tok.first() != '\n') v.emplace_back(s.data() + start, tok.len);
    }
    return v;
  }();
  return all;
}

template <quib::PutTextFn PutText>
void BM_PutText(benchmark::State& state) {
  const auto& text = pieces();
  std::size_t bytes = 0;
  for (std::string_view p : text) bytes += p.size();
  NullOutput sink;
  quib::ConvState st;
  st.out = &sink.out;
  for (auto _ : state) {
    for (std::string_view p : text) PutText(st, p);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK_TEMPLATE(BM_PutText, quib::html_put_text)->Name("BM_PutText/html");
BENCHMARK_TEMPLATE(BM_PutText, quib::rtf_put_text)->Name("BM_PutText/rtf");
BENCHMARK_TEMPLATE(BM_PutText, quib::text_put_text)->Name("BM_PutText/text");

// A flush in front of every piece, as the readers make it: with `toggle`
// bold changes before every other flush, otherwise the requests never
// change and every flush finds nothing to do.
template <quib::FlushFn Flush>
void BM_Flush(benchmark::State& state) {
  const bool toggle = state.range(0) != 0;
  NullOutput sink;
  quib::ConvState st;
  st.out = &sink.out;
  quib::reset_attrs(st, quib::Reset::full);
  constexpr int kFlushes = 1024;
  for (auto _ : state) {
    for (int i = 0; i < kFlushes; ++i) {
      if (toggle && (i & 1) == 0) st.wanted[quib::kAttrBold] = st.wanted[quib::kAttrBold] != 0 ? 0 : quib::kOn;
      quib::Writer<Flush, quib::html_put_text, quib::html_put_text, quib::HtmlText>::flush(st);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFlushes);
}

BENCHMARK_TEMPLATE(BM_Flush, quib::settled_flush<quib::html_flush>)
    ->Name("BM_Flush/html")
    ->ArgName("toggle")
    ->Arg(0)
    ->Arg(1);
BENCHMARK_TEMPLATE(BM_Flush, quib::settled_flush<quib::rtf_flush>)
    ->Name("BM_Flush/rtf")
    ->ArgName("toggle")
    ->Arg(0)
    ->Arg(1);
BENCHMARK_TEMPLATE(BM_Flush, quib::text_flush)->Name("BM_Flush/text")->ArgName("toggle")->Arg(0)->Arg(1);

}  // namespace
