// SPDX-License-Identifier: MIT
// The faithful plain-text writer: the document's text in UTF-8, a line per
// paragraph, and the line breaks between blocks that innerText lays out.
// With a wrap width, lines are broken at spaces so that none is longer than
// the width in characters, unless a single word is.
#include <cstring>
#include <string>

#include "faithful/writers/breaks.h"
#include "faithful/writers/copy.h"
#include "faithful/writers/writers.h"
#include "text/scan.h"

namespace quib::faithful {

namespace {

class TextWriter final : public DocumentSink {
 public:
  TextWriter(OutStream& out, const Options& options) : out_(out), width_(options.wrap > 0 ? options.wrap : 0) {}

  void title(std::string_view) override {}
  void language(std::string_view) override {}

  void text(std::string_view utf8, const Style& style) override { put_text<false>(utf8, style); }
  void padded_text(std::string_view utf8, const Style& style) override { put_text<true>(utf8, style); }

  void line_break() override {
    start_content();
    end_line();
  }
  void paragraph_end() override {
    start_content();
    end_line();
  }
  void block_break(int count) override { breaks_.add(count); }
  void finish() override { end_word(); }

 private:
  // (`Padded`: the kTextPadding bytes after `utf8` may be read.)
  template <bool Padded>
  void put_text(std::string_view utf8, const Style&) {
    if (utf8.empty()) return;
    start_content();
    if (width_ == 0) return put_checked<Padded>(utf8);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = s + utf8.size();
    while (s < end) {
      int n = faithful::utf8_length(*s);
      if (s + n > end) n = static_cast<int>(end - s);
      std::string_view c(reinterpret_cast<const char*>(s), static_cast<std::size_t>(n));
      put_wrapped(is_control(c) ? kReplacement : c);
      s += n;
    }
  }

  // A control character other than tab (C0, DEL, C1) is written as U+FFFD,
  // as the HTML writer must write it, so that every output of a document has
  // the same text.
  static bool is_control(std::string_view c) {
    auto b = static_cast<unsigned char>(c[0]);
    if (c.size() == 1) return (b < 0x20 && b != '\t') || b == 0x7F;
    return b == 0xC2 && static_cast<unsigned char>(c[1]) < 0xA0;
  }

  // The run as it stands, but for its control characters: the stretches
  // between the bytes that may start one are copied whole.
  template <bool Padded>
  void put_checked(std::string_view utf8) {
    faithful::put_marked<3, true, ControlMarks, Padded>(
        out_, utf8, [](unsigned char* o, const unsigned char*& s, const unsigned char* end) {
          unsigned char b = *s;
          bool c0 = (b < 0x20 && b != '\t') || b == 0x7F;
          bool c1 = b == 0xC2 && s + 1 < end && s[1] < 0xA0;
          if (!c0 && !c1) {
            *o++ = b;
            ++s;
            return o;
          }
          std::memcpy(o, kReplacement.data(), kReplacement.size());
          s += c1 ? 2 : 1;
          return o + kReplacement.size();
        });
  }

  // The bytes of a block that may start a control character: C0 (tab among
  // them), DEL, and the lead byte of the C1 controls. The bytes beyond ASCII
  // that come out of the one comparison are narrowed down to 0xC2.
  struct ControlMarks {
    static vec::Lanes lanes(vec::Bytes x) { return vec::not_printable(x); }
    static unsigned narrow(vec::Bytes x, unsigned bits) {
      return (bits & ~vec::high_bits(x)) | vec::bits(vec::equal(x, 0xC2));
    }
  };

  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

  // Whatever comes next is content: the breaks that blocks asked for go first.
  void start_content() {
    for (int n = breaks_.take(); n > 0; --n) end_line();
  }

  void end_line() {
    end_word();
    spaces_ = 0;
    column_ = 0;
    out_.put('\n');
  }

  // One character, with a wrap width: spaces wait until the word after them
  // shows whether the line has room for both; a word waits until it ends or
  // outgrows the width.
  void put_wrapped(std::string_view c) {
    if (c == " ") {
      end_word();
      long_word_ = false;
      ++spaces_;
      return;
    }
    if (long_word_) {
      out_.put(c);
      ++column_;
      return;
    }
    word_.append(c);
    ++word_columns_;
    if (column_ + spaces_ + word_columns_ <= width_) return;
    if (column_ > 0) wrap();
    if (spaces_ + word_columns_ > width_) {
      // Longer than a line on its own: it goes out as it stands, unbroken.
      flush_word();
      long_word_ = true;
    }
  }

  void end_word() {
    if (word_columns_ != 0) put_word();
  }

  // Out of line, so that a line's end without a wrap width stays a store.
  [[gnu::noinline]] void put_word() {
    if (column_ > 0 && column_ + spaces_ + word_columns_ > width_) wrap();
    flush_word();
  }

  void flush_word() {
    for (; spaces_ > 0; --spaces_) out_.put(' ');
    out_.put(word_);
    column_ += word_columns_;
    word_.clear();
    word_columns_ = 0;
  }

  // A line break in place of the spaces before the word.
  void wrap() {
    out_.put('\n');
    column_ = 0;
    spaces_ = 0;
  }

  OutStream& out_;
  const int width_;
  PendingBreaks breaks_;
  int column_ = 0;        // characters on the current line, written
  int spaces_ = 0;        // spaces waiting for the word after them
  std::string word_;      // the word being read, at most a line of it
  int word_columns_ = 0;  // its characters
  bool long_word_ = false;
};

}  // namespace

std::unique_ptr<DocumentSink> make_text_writer(OutStream& out, const Options& options) {
  return std::make_unique<TextWriter>(out, options);
}

}  // namespace quib::faithful
