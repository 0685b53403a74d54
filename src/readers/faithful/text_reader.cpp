// The faithful plain-text reader: the input decoded, each line a paragraph.
#include <string>
#include <string_view>

#include "readers/faithful/faithful_readers.h"
#include "text/decoded_input.h"
#include "text/sniff.h"

namespace quib {

namespace {

// Text goes to the sink in pieces of about this size.
constexpr std::size_t kPieceLimit = 4096;

}  // namespace

void faithful_read_text(InStream& in, text::DocumentSink& sink, const text::ReadOptions& options,
                        text::CharsetChoice& charset) {
  bool whole = false;
  std::string_view head = text::sniff_window(in, whole);
  text::Sniffed found = text::sniff_text(head, whole, options.charset);
  charset.name = found.encoding->name;
  charset.source = found.source;
  text::DecodedInput input(in, *found.encoding, found.bom_length);
  const text::Style plain;
  std::string piece;
  piece.reserve(kPieceLimit + 64);
  auto flush = [&] {
    if (!piece.empty()) sink.text(piece, plain);
    piece.clear();
  };
  bool after_cr = false;
  while (input.ensure(1)) {
    const char* p = input.data();
    const char* end = p + input.size();
    while (p < end) {
      // A run of characters that are not line ends or other controls.
      const char* run = p;
      while (p < end && (static_cast<unsigned char>(*p) >= 0x20 || *p == '\t') && *p != 0x7F) ++p;
      if (p > run) {
        after_cr = false;
        piece.append(run, static_cast<std::size_t>(p - run));
        if (piece.size() > kPieceLimit) flush();
      }
      if (p == end) break;
      char c = *p++;
      if (c == '\n' && after_cr) {
        after_cr = false;  // the LF of a CR LF
        continue;
      }
      after_cr = c == '\r';
      if (c == '\n' || c == '\r') {
        flush();
        sink.paragraph_end();
      }
      // Other control characters are not text.
    }
    input.consume(input.size());
  }
  flush();
  sink.finish();
}

}  // namespace quib
