// SPDX-License-Identifier: MIT
// The HTML tokenizer, as the HTML standard's tokenization states (13.2.5)
// over decoded UTF-8: it hands runs of character data (character references
// already replaced) and tags to a tree builder, which switches it into the
// raw-text states after the start tags that need them. Comments, doctypes
// and processing instructions are consumed and yield nothing.
//
// Names and attribute values are kept up to fixed lengths (a src attribute,
// which may hold a picture, to a longer one), and a tag keeps
// at most kMaxAttributes attributes: longer or further ones are read over and
// cut, so a tag costs bounded memory whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/decoded_input.h"

namespace quib::faithful {

constexpr std::size_t kNameLimit = 32;
constexpr std::size_t kValueLimit = 1024;
// A src attribute's: a picture of 16 MiB as base64, with line breaks.
constexpr std::size_t kSourceLimit = std::size_t{24} << 20;
constexpr int kMaxAttributes = 16;

// A tag or attribute name, lower case, cut to kNameLimit bytes and kept in
// place.
struct Name {
  char bytes[kNameLimit];
  std::uint8_t length = 0;

  std::string_view view() const { return {bytes, length}; }
  bool empty() const { return length == 0; }
  void clear() { length = 0; }
  void push_back(char c) {
    if (length < kNameLimit) bytes[length++] = c;
  }
  // The first kNameLimit bytes of [p, p + n), in lower case.
  void assign_lower(const char* p, std::size_t n);
};

struct Attribute {
  Name name;
  // The value, cut to kValueLimit (or kSourceLimit) bytes: in the tokenizer's window while
  // the tag is handed over, or in `stored` when it was read in pieces.
  std::string_view value;
  std::string stored;
};

struct Tag {
  Name name;
  bool end = false;
  bool self_closing = false;
  Attribute attrs[kMaxAttributes];
  int attr_count = 0;

  // The value of the attribute `name`, or null.
  const std::string_view* attr(std::string_view name) const;
};

// The length of the character data at `p` (n bytes) before the first '<',
// '&' or U+0000.
std::size_t data_run(const char* p, std::size_t n);

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  // Character data, valid UTF-8; U+0000 is left out in the data state
  // outside foreign content, and is U+FFFD elsewhere. The `readable` bytes
  // from utf8.data() on (the text's own, and maybe more of the tokenizer's
  // window after them) may be read, so that the text can be looked at 16
  // bytes at a time to its end.
  virtual void text(std::string_view utf8, std::size_t readable) = 0;
  virtual void tag(const Tag& tag) = 0;
  // The character data at the start of the window's bytes [p, end), up to
  // the first '<', '&' or U+0000 or the window's end: the sink takes it and
  // returns where it ends (the place, not the length, which the tokenizer
  // would add back to `p`: the next token's place waits on it). A sink may
  // find that end itself as it goes through the text, rather than have it
  // found first.
  virtual const char* data(const char* p, const char* end) {
    auto n = static_cast<std::size_t>(end - p);
    std::size_t i = data_run(p, n);
    if (i) text({p, i}, n);
    return p + i;
  }
};

enum class State : unsigned char {
  data,
  rcdata,
  rawtext,
  script_data,
  plaintext,
  tag_open,
  end_tag_open,
  tag_name,
  before_attribute_name,
  attribute_name,
  after_attribute_name,
  before_attribute_value,
  attribute_value_double_quoted,
  attribute_value_single_quoted,
  attribute_value_unquoted,
  after_attribute_value_quoted,
  self_closing_start_tag,
  bogus_comment,
  markup_declaration_open,
  comment,
  doctype,
  cdata_section,
};

class Tokenizer {
 public:
  Tokenizer(text::DecodedInput& in, TokenSink& sink) : in_(in), sink_(sink) {}

  // Reads the whole input.
  void run();

  // The tree builder's switches: into RCDATA, RAWTEXT, script data or
  // PLAINTEXT after a start tag, and whether the adjusted current node is
  // in foreign content (where <![CDATA[ opens a CDATA section, and U+0000
  // in the data state is U+FFFD rather than nothing). The tree builder sets
  // the latter whenever the adjusted current node changes namespace.
  // (The tag just handed over is the last start tag, whose end tag ends
  // the raw text.)
  void switch_to(State s) {
    state_ = s;
    last_start_ = tag_.name;
  }
  // `foreign_text`: text is read by the rules for foreign content too (the
  // node is no integration point), where U+0000 stands as U+FFFD.
  void set_foreign(bool foreign, bool foreign_text) {
    foreign_ = foreign;
    foreign_text_ = foreign_text;
  }
  // Begins in the state `s`, as after a start tag named `last_start_tag`
  // (for reading a tokenizer test's input).
  void start_in(State s, std::string_view last_start_tag) {
    state_ = s;
    last_start_.assign_lower(last_start_tag.data(), last_start_tag.size());
  }

 private:
  void emit_text(std::string_view s);
  // `s` with each U+0000 as U+FFFD.
  void emit_replacing_nul(std::string_view s);
  void emit_tag();
  // At a '<' in the data state, at `start` in the decoded window, which ends
  // at `end`: reads a plain tag that stands whole in the window and hands it
  // over, and returns its length (the caller consumes it); 0 for anything the
  // tag states must read. (quick_tag takes the tags that end with their short
  // names, one_attribute_tag those with one plain attribute, one_pass_tag the
  // others.)
  std::size_t quick_tag(const char* start, const char* end);
  [[gnu::noinline]] std::size_t one_pass_tag(const char* start, const char* end);
  std::size_t one_attribute_tag(const char* start, const char* end);
  void start_attribute();
  void finish_attribute();
  void append_name(char c);
  void append_value(std::string_view s);
  // 13.2.5.72 Character reference state, entered after the '&' (consumed).
  void character_reference(bool in_attribute);
  // Whether the input at the cursor is "</" and the name of the last start
  // tag followed by white space, '/' or '>' (an appropriate end tag).
  bool at_appropriate_end_tag();
  void raw_text(bool with_references);
  void script_data();
  // Consumes through `terminator`, or to the end of the input.
  void skip_past(std::string_view terminator);
  void comment();

  text::DecodedInput& in_;
  TokenSink& sink_;
  State state_ = State::data;
  bool foreign_ = false;
  bool foreign_text_ = false;
  Tag tag_;
  bool attr_open_ = false;
  bool attr_dropped_ = false;  // the attribute being read repeats one, or is one too many
  Attribute scratch_;          // where a dropped attribute is read into
  Name last_start_;            // the name of the start tag before the raw text
  std::string ref_;            // the characters of one character reference
  // Script data: inside <!-- ... -->, and inside a <script> within that.
  bool script_escaped_ = false;
  bool script_double_escaped_ = false;
};

}  // namespace quib::faithful
