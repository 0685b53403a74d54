// SPDX-License-Identifier: MIT
// The faithful plain-text reader: the input decoded, each line a paragraph.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/vec.h"
#include "faithful/readers/readers.h"
#include "text/decoded_input.h"
#include "text/sniff.h"
#include "text/utf8.h"

namespace quib::faithful {

namespace {

// Of the 16 bytes at `b`: bit i set where byte i may end a run of text: a
// C0 control, DEL, or a 0xC2, which starts a C1 control before 0x80 to 0x9F.
// One comparison takes the controls, DEL and every byte beyond ASCII; where
// a block has bytes beyond ASCII they are narrowed down to 0xC2.
inline unsigned run_stops16(const unsigned char* b) {
  vec::Bytes x = vec::load(b);
  unsigned m = vec::bits(vec::not_printable(x));
  if (m == 0) return 0;
  if (unsigned high = vec::high_bits(x)) m = (m & ~high) | vec::bits(vec::equal(x, 0xC2));
  return m;
}

// The same for the 32 bytes at `b`, bit i for byte i. The narrowing is done
// without a branch: a block with a stop (the line's end as a rule) has bytes
// beyond ASCII or not as the text has them, which no branch foresees.
inline std::uint32_t run_stops32(const unsigned char* b) {
  vec::Bytes x0 = vec::load(b), x1 = vec::load(b + 16);
  std::uint32_t m = vec::bits(vec::not_printable(x0)) | vec::bits(vec::not_printable(x1)) << 16;
  if (m == 0) return 0;
  std::uint32_t high = vec::high_bits(x0) | vec::high_bits(x1) << 16;
  std::uint32_t c2 = vec::bits(vec::equal(x0, 0xC2)) | vec::bits(vec::equal(x1, 0xC2)) << 16;
  return (m & ~high) | c2;
}

// The same for the 64 bytes at `b`, bit i for byte i, without a branch:
// each block's C0 controls, DEL and 0xC2 found by their values, so that
// nothing is narrowed down afterwards.
inline std::uint64_t run_stops64(const unsigned char* b) {
  std::uint64_t stops = 0;
  for (unsigned k = 0; k < 4; ++k) {
    vec::Bytes x = vec::load(b + 16 * k);
    vec::Lanes m = vec::at_most(x, 0x1F) | vec::equal(x, 0x7F) | vec::equal(x, 0xC2);
    stops |= static_cast<std::uint64_t>(vec::bits(m)) << (16 * k);
  }
  return stops;
}

// The length of the text at `p` before its first control character (C0, DEL
// or C1): 32 bytes at a time, then 16 at a time, then byte by byte.
std::size_t text_run(const char* p, const char* end) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  std::size_t n = static_cast<std::size_t>(end - p);
  std::size_t i = 0;
  while (i + 32 <= n) {
    std::uint32_t m = run_stops32(b + i);
    if (!m) {
      i += 32;
      continue;
    }
    i += static_cast<std::size_t>(__builtin_ctz(m));
    if (b[i] != 0xC2 || text::is_c1(p + i, end)) return i;
    ++i;
  }
  while (i + 16 <= n) {
    unsigned m = run_stops16(b + i);
    if (!m) {
      i += 16;
      continue;
    }
    i += static_cast<std::size_t>(__builtin_ctz(m));
    if (b[i] != 0xC2 || text::is_c1(p + i, end)) return i;
    ++i;
  }
  while (i < n && b[i] >= 0x20 && b[i] != 0x7F && !text::is_c1(p + i, end)) ++i;
  return i;
}

}  // namespace

void read_text(InStream& in, DocumentSink& sink, const Options& options, Charset& charset) {
  text::DecodedInput input = text::open_decoded(in, text::sniff_text, options.charset, charset);
  const Style plain;
  bool after_cr = false;
  while (input.ensure(1)) {
    const char* p = input.data();
    const char* const end = p + input.size();
    // The window 64 bytes at a time: the stops of each block found at once,
    // and the lines between them handed on from its bits. `p` is where the
    // text not yet handed on starts (the byte behind a C1 control may take
    // it one into the next block, whose bits never mark that byte).
    for (const char* block = p; end - block >= 64; block += 64) {
      std::uint64_t stops = run_stops64(reinterpret_cast<const unsigned char*>(block));
      for (; stops != 0; stops &= stops - 1) {
        const char* stop = block + __builtin_ctzll(stops);
        auto c = static_cast<unsigned char>(*stop);
        // A 0xC2 that starts no C1 control is text.
        if (c == 0xC2 && !text::is_c1(stop, end)) continue;
        if (stop != p) {
          after_cr = false;
          sink.text({p, static_cast<std::size_t>(stop - p)}, plain);
        }
        p = stop + 1;
        if (c == '\n') {
          // The line's end, the most common stop: a paragraph, unless it is
          // the LF of a CR LF.
          if (!after_cr) sink.paragraph_end();
          after_cr = false;
        } else if (c == 0xC2) {
          // A C1 control is nearly always a byte decoded in the wrong charset.
          after_cr = false;
          sink.text("\xEF\xBF\xBD", plain);
          ++p;
        } else if (c == '\t') {
          after_cr = false;
          sink.text("\t", plain);
        } else {
          after_cr = c == '\r';
          if (after_cr) sink.paragraph_end();
          // Other control characters are not text.
        }
      }
    }
    // The last bytes of the window, a line at a time.
    while (p < end) {
      // A run of characters that are not line ends or other controls goes
      // to the sink as it stands in the window.
      std::size_t n = text_run(p, end);
      if (n) {
        after_cr = false;
        sink.text({p, n}, plain);
        p += n;
      }
      if (p == end) break;
      if (*p == '\n') {
        // The line's end, the most common stop: a paragraph, unless it is
        // the LF of a CR LF.
        ++p;
        if (!after_cr) sink.paragraph_end();
        after_cr = false;
        continue;
      }
      if (text::is_c1(p, end)) {
        // A C1 control is nearly always a byte decoded in the wrong charset.
        after_cr = false;
        sink.text("\xEF\xBF\xBD", plain);
        p += 2;
        continue;
      }
      char c = *p++;
      if (c == '\t') {
        after_cr = false;
        sink.text("\t", plain);
        continue;
      }
      after_cr = c == '\r';
      if (after_cr) sink.paragraph_end();
      // Other control characters are not text.
    }
    input.consume(input.size());
  }
  sink.finish();
}

}  // namespace quib::faithful
