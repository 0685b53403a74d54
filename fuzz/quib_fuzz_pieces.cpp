// SPDX-License-Identifier: MIT
// Fuzz target: the faithful mode reads the same document whatever pieces its
// input arrives in.
//
// The input is two bytes of settings, then the document:
//
//   byte 0  bits 0-3  pairing, taken modulo 9: input format (pairing / 3) and
//                     output format (pairing % 3), each 0 RTF, 1 HTML, 2 text
//           bit 4     font_sizes
//           bits 5-7  the largest piece a read hands out (kLargestPiece)
//   byte 1  bits 0-3  the charset given (kCharsets; the first: none, found
//                     from the document)
//           bit 4     text output wrapped at 20 characters
//           bit 5     HTML output as a fragment
//           bit 6     the document repeated until it is longer than the
//                     sniffing window and a few decoded pieces, so that a
//                     short input reaches past where the first read ends
//
// Each document is converted from memory, whole, and through the
// read-function interface, whose reads hand out pieces of random sizes from
// 1 to the largest (the sizes drawn from a generator seeded with the
// input's bytes, so that a reproducer repeats). The two must be the same,
// byte for byte, and the charset found the same. Any difference aborts.
// Inputs of up to 1 MiB are meant (run.sh sets -max_len).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/format.h"
#include "quib/quib.h"

namespace {

constexpr std::array<std::size_t, 8> kLargestPiece = {1, 3, 16, 100, 1000, 4096, 70000, 300000};

constexpr std::array<const char*, 16> kCharsets = {
    "",        "utf-8", "windows-1252", "utf-16le", "utf-16be",     "shift_jis",      "euc-jp",      "iso-2022-jp",
    "gb18030", "big5",  "euc-kr",       "koi8-r",   "windows-1251", "x-user-defined", "windows-874", "gbk"};

// Past the sniffing window (64 KiB) and a few of the decoder's pieces.
constexpr std::size_t kGrownSize = 96 * 1024;
constexpr std::size_t kLargestDocument = 1 << 20;

const char* format_name(quib::Format f) {
  switch (f) {
    case quib::Format::rtf: return "rtf";
    case quib::Format::html: return "html";
    case quib::Format::text: return "text";
  }
  return "?";
}

// splitmix64
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// A Source that hands out pieces of 1 to `largest` bytes, of random sizes.
struct Pieces {
  std::string_view rest;
  std::size_t largest;
  Random random;
  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size) {
    auto* p = static_cast<Pieces*>(context);
    // Small pieces most of the time, now and then one of the largest size.
    std::uint64_t r = p->random.next();
    std::size_t want = (r & 7) == 0 ? p->largest : 1 + static_cast<std::size_t>((r >> 3) % p->largest);
    std::size_t n = std::min({size, want, p->rest.size()});
    std::memcpy(buffer, p->rest.data(), n);
    p->rest.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }
};

bool append_to(void* context, const char* bytes, std::size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
  return true;
}

std::uint64_t hash_of(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned pairing = (data[0] & 0x0fu) % 9u;
  const quib::Format from = quib::kAllFormats[pairing / 3];
  const quib::Format to = quib::kAllFormats[pairing % 3];
  quib::Options options;
  options.font_sizes = (data[0] & 0x10u) != 0;
  options.charset = kCharsets[data[1] & 0x0fu];
  options.wrap = (data[1] & 0x10u) ? 20 : 0;
  options.fragment = (data[1] & 0x20u) != 0;
  const std::size_t largest = kLargestPiece[data[0] >> 5];

  std::string doc(reinterpret_cast<const char*>(data + 2), size - 2);
  if ((data[1] & 0x40u) && !doc.empty()) {
    const std::string once = doc;
    while (doc.size() < kGrownSize) doc += once;
    if (doc.size() > kLargestDocument) doc.resize(kLargestDocument);
  }

  quib::Charset whole_charset;
  const std::string whole = quib::convert(doc, from, to, options, whole_charset);
  std::string pieces;
  Pieces source{doc, largest, Random{hash_of(data, size)}};
  quib::StreamResult status =
      quib::convert(quib::Source{Pieces::read, &source}, quib::Sink{append_to, &pieces}, from, to, options);
  const char* fault = nullptr;
  if (!status)
    fault = "the read in pieces reports a failure";
  else if (status.charset.name != whole_charset.name)
    fault = "the read in pieces finds another charset";
  else if (pieces != whole)
    fault = "the read in pieces and the whole read differ";
  if (fault) {
    std::size_t at = 0;
    while (at < whole.size() && at < pieces.size() && whole[at] == pieces[at]) ++at;
    std::fprintf(stderr,
                 "quib_fuzz_pieces: %s (%s -> %s, charset \"%s\", pieces up to %zu, document %zu bytes, "
                 "output differs at byte %zu of %zu and %zu)\n",
                 fault, format_name(from), format_name(to), options.charset.c_str(), largest, doc.size(), at,
                 whole.size(), pieces.size());
    std::abort();
  }
  return 0;
}
