// SPDX-License-Identifier: MIT
#include "faithful/readers/html_tokenizer.h"

#include <array>
#include <cstring>

#include "core/lookout.h"
#include "core/vec.h"
#include "text/chars.h"
#include "text/codepage.h"
#include "text/entities.h"
#include "text/utf8.h"

namespace quib::faithful {

// The bytes of the 16 at `b` that end character data: '<', '&' and U+0000.
inline unsigned data_stops16(const unsigned char* b) {
  vec::Bytes x = vec::load(b);
  return vec::bits(vec::equal(x, '<') | vec::equal(x, '&') | vec::equal(x, 0));
}

// The first 64 bytes in one look, as most text between two tags is shorter
// (a loop of 16-byte steps would end after a number of steps that changes
// from one text to the next), then 16 bytes at a time, then byte by byte.
std::size_t data_run(const char* p, std::size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  if (n >= 64) {
    std::uint64_t m = data_stops16(b) | std::uint64_t{data_stops16(b + 16)} << 16 |
                      std::uint64_t{data_stops16(b + 32)} << 32 | std::uint64_t{data_stops16(b + 48)} << 48;
    if (m) return static_cast<std::size_t>(__builtin_ctzll(m));
    i = 64;
  }
  for (; i + 16 <= n; i += 16) {
    if (unsigned m = data_stops16(b + i)) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  while (i < n && p[i] != '<' && p[i] != '&' && p[i] != '\0') ++i;
  return i;
}

namespace {

using text::equals_nocase;
using text::is_alnum;
using text::is_alpha;
using text::is_digit;
using text::is_hex;
using text::is_space;
using text::lower;

// How much of a value of the attribute `name` is kept: kValueLimit, but
// kSourceLimit for src, which may hold a picture's bytes as a data: URL.
std::size_t value_limit(const Name& name) { return name.view() == "src" ? kSourceLimit : kValueLimit; }
// The length kept of a value of `n` bytes (the name is looked at only where
// the value is long).
inline std::size_t cut_value(const Name& name, std::size_t n) {
  return n <= kValueLimit ? n : std::min(n, value_limit(name));
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The length of a quoted attribute value's characters at `p` before the
// first `Quote`, '&' or U+0000: 16 bytes at a time, then byte by byte.
template <char Quote>
std::size_t value_run(const char* p, std::size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (unsigned m = Lookout<-1, static_cast<unsigned char>(Quote), '&', 0>::mask16(b + i))
      return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  while (i < n && p[i] != Quote && p[i] != '&' && p[i] != '\0') ++i;
  return i;
}

// The length of an unquoted attribute value's characters at `p` before the
// first white space, '>', '&' or U+0000.
std::size_t unquoted_value_run(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && !is_space(p[i]) && p[i] != '>' && p[i] != '&' && p[i] != '\0') ++i;
  return i;
}

// The length of the text at `p` before the first of `Stops`: 16 bytes at a
// time, then byte by byte.
template <unsigned char... Stops>
std::size_t run_before(const char* p, std::size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (unsigned m = Lookout<-1, Stops...>::mask16(b + i)) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  while (i < n && ((b[i] != Stops) && ...)) ++i;
  return i;
}

// The bytes of an attribute name that quick_tag reads; at any other byte
// (and at '"', '\'', '<' or U+0000, which the tag states treat apart) it
// leaves the tag to them.
constexpr bool is_plain_name(char c) { return is_alnum(c) || c == '-' || c == '_' || c == ':' || c == '.'; }

// What quick_tag makes of each byte, as bits of one table.
enum : unsigned char {
  kEndsName = 1,   // ends a tag name: white space, '/', '>', and U+0000 (which quick_tag leaves to the tag states)
  kPlainName = 2,  // is_plain_name
};
constexpr auto kTagBytes = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    if (is_space(ch) || ch == '/' || ch == '>' || ch == '\0') t[c] |= kEndsName;
    if (is_plain_name(ch)) t[c] |= kPlainName;
  }
  return t;
}();
bool ends_name(char c) { return kTagBytes[static_cast<unsigned char>(c)] & kEndsName; }
bool plain_name_byte(char c) { return kTagBytes[static_cast<unsigned char>(c)] & kPlainName; }

// The letters and digits that begin the 16 bytes at `p`, as most tag and
// attribute names are, from one load: how many there are, and the 16 bytes
// with those in lower case. ('A' to 'Z' with bit 5 set are 'a' to 'z', and
// digits have it set.) A length of 0 where all 16 are such bytes or fewer
// than 16 are left: the byte-by-byte loops read those names.
struct AlnumRun {
  std::size_t length;
  vec::Bytes lower;
};
AlnumRun alnum_run16(const char* p, const char* end) {
  if (end - p < 16) return AlnumRun{};
  vec::Bytes x = vec::load(reinterpret_cast<const unsigned char*>(p));
  vec::Bytes low = vec::with_bits(x, 0x20);
  unsigned letters = vec::bits(vec::but_not(vec::at_most(low, 'z'), vec::at_most(low, 'a' - 1)));
  unsigned digits = vec::bits(vec::but_not(vec::at_most(x, '9'), vec::at_most(x, '0' - 1)));
  unsigned other = ~(letters | digits) & 0xFFFFu;
  return {other ? static_cast<std::size_t>(__builtin_ctz(other)) : 0, low};
}
// The name at `p` where it is 1 to 15 letters and digits beginning with a
// letter, as most tag and attribute names are, from one load: its length
// and its 16 bytes in lower case; a length of 0 for any other. The 16 bytes
// from `p` may be read, and the byte after the name is.
// (The 16 bytes at `p` lowered, the letters and digits among them, and the
// bit of the first other byte: 0 where there is none.)
struct NameBytes {
  vec::Bytes x, low;
  unsigned letters, other, first_other;
};
NameBytes name_bytes16(const char* p) {
  vec::Bytes x = vec::load(reinterpret_cast<const unsigned char*>(p));
  vec::Bytes low = vec::with_bits(x, 0x20);
  unsigned letters = vec::bits(vec::but_not(vec::at_most(low, 'z'), vec::at_most(low, 'a' - 1)));
  unsigned digits = vec::bits(vec::but_not(vec::at_most(x, '9'), vec::at_most(x, '0' - 1)));
  unsigned other = ~(letters | digits) & 0xFFFFu;
  return {x, low, letters, other, other & (0u - other)};
}
AlnumRun short_name16(const char* p) {
  NameBytes n = name_bytes16(p);
  // (Where all 16 are letters and digits, `other` is 0 and so is the length.)
  std::size_t length = n.other && (n.letters & 1u) ? static_cast<std::size_t>(__builtin_ctz(n.other)) : 0;
  return {length, n.low};
}

// The tag at `start` (a '<') where it is "<name>" or "</name>" with a name
// that short_name16 reads, and that ends within 16 bytes of the '<', as most
// tags are: read with no loop and few tests. Its length (with the '<' and
// '>'), or 0 for any other tag; the name goes into `run`. At least 18 bytes
// from `start` may be read. (The length, which the next text waits on, is
// that of the first '>' in the 16 bytes at the '<': one load, not a load at
// the name, which waits on the test for '/', and the name's bits after it.
// The name's bits only tell whether it is such a tag.)
std::size_t short_tag_length(const char* start, AlnumRun& run) {
  unsigned ends = vec::bits(vec::equal(vec::load(reinterpret_cast<const unsigned char*>(start)), '>'));
  std::size_t at = start[1] == '/' ? 2 : 1;
  NameBytes n = name_bytes16(start + at);
  unsigned closed = vec::bits(vec::equal(n.x, '>')) & n.first_other;
  if (!((n.letters & 1u) & unsigned{closed != 0} & unsigned{ends != 0})) return 0;
  std::size_t length = static_cast<std::size_t>(__builtin_ctz(ends)) + 1;
  run = {length - at - 1, n.low};
  return length;
}

// The run's bytes as the first of a name's (their length below 16).
void put_run(Name& name, const AlnumRun& run) {
  static_assert(kNameLimit >= 16 && sizeof run.lower == 16);  // (16 bytes, however a build holds them)
  std::memcpy(name.bytes, &run.lower, 16);
  name.length = static_cast<std::uint8_t>(run.length);
}

}  // namespace

void Name::assign_lower(const char* p, std::size_t n) {
  n = std::min(n, kNameLimit);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = lower(p[i]);
  length = static_cast<std::uint8_t>(n);
}

const std::string_view* Tag::attr(std::string_view n) const {
  for (int i = 0; i < attr_count; ++i)
    if (attrs[i].name.view() == n) return &attrs[i].value;
  return nullptr;
}

void Tokenizer::emit_text(std::string_view s) {
  if (!s.empty()) sink_.text(s, s.size());
}

void Tokenizer::emit_replacing_nul(std::string_view s) {
  for (std::size_t at; (at = s.find('\0')) != std::string_view::npos; s.remove_prefix(at + 1)) {
    emit_text(s.substr(0, at));
    emit_text(kReplacementUtf8);
  }
  emit_text(s);
}

void Tokenizer::start_attribute() {
  finish_attribute();
  attr_open_ = true;
  attr_dropped_ = tag_.attr_count == kMaxAttributes;
  Attribute& a = attr_dropped_ ? scratch_ : tag_.attrs[tag_.attr_count];
  a.name.clear();
  a.value = {};
  a.stored.clear();
}

inline void Tokenizer::finish_attribute() {
  if (!attr_open_) return;
  attr_open_ = false;
  if (attr_dropped_) return;
  // A name that the tag already has: the later attribute is dropped.
  Attribute& a = tag_.attrs[tag_.attr_count];
  for (int i = 0; i < tag_.attr_count; ++i)
    if (tag_.attrs[i].name.view() == a.name.view()) return;
  ++tag_.attr_count;
}

void Tokenizer::append_name(char c) {
  if (!attr_open_) return;
  Attribute& a = attr_dropped_ ? scratch_ : tag_.attrs[tag_.attr_count];
  a.name.push_back(lower(c));
}

void Tokenizer::append_value(std::string_view s) {
  if (!attr_open_ || attr_dropped_) return;
  Attribute& a = tag_.attrs[tag_.attr_count];
  std::size_t room = value_limit(a.name) - a.stored.size();
  a.stored.append(s.substr(0, std::min(room, s.size())));
  a.value = a.stored;
}

void Tokenizer::emit_tag() {
  if (attr_open_) finish_attribute();
  state_ = State::data;
  sink_.tag(tag_);
}

// The tag states (13.2.5.6 to 13.2.5.40) for the tags nearly every document
// is made of, in one pass over the window: a name, then attributes whose
// names are letters, digits and "-_:." and whose values hold no '&' and no
// U+0000, then '>' or "/>". Each step below is the step of the state named
// beside it, so the tag comes out as the states would make it; any byte the
// states would handle otherwise, or the end of the window, returns 0 and the
// states read the tag from its '<'.
std::size_t Tokenizer::one_pass_tag(const char* const start, const char* const end) {
  const char* p = start + 1;
  bool end_tag = p < end && *p == '/';
  if (end_tag) ++p;
  if (p == end || !is_alpha(*p)) return 0;
  // Tag name state, the name lowered as it is read: its first kNameLimit
  // bytes kept, the rest read over.
  AlnumRun run = alnum_run16(p, end);
  if (run.length && ends_name(p[run.length])) {
    put_run(tag_.name, run);
    p += run.length;
  } else {
    char* name = tag_.name.bytes;
    std::size_t length = 0;
    const char* keep_end = end - p > static_cast<std::ptrdiff_t>(kNameLimit) ? p + kNameLimit : end;
    for (; p < keep_end && !ends_name(*p); ++p) name[length++] = lower(*p);
    while (p < end && !ends_name(*p)) ++p;
    tag_.name.length = static_cast<std::uint8_t>(length);
  }
  if (p == end || *p == '\0') return 0;
  tag_.end = end_tag;
  tag_.self_closing = false;
  tag_.attr_count = 0;
  attr_open_ = false;
  if (*p == '>') {
    // (Most tags end with their name.)
    sink_.tag(tag_);
    return static_cast<std::size_t>(p + 1 - start);
  }
  for (;;) {
    // Before attribute name state (also where the quoted value's and the
    // self-closing start tag's states go on).
    while (p < end && is_space(*p)) ++p;
    if (p == end) return 0;
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      // Self-closing start tag state.
      if (p + 1 == end) return 0;
      if (p[1] == '>') {
        tag_.self_closing = true;
        p += 2;
        break;
      }
      ++p;
      continue;
    }
    if (!is_alpha(*p)) return 0;
    // Attribute name state, then after attribute name.
    const char* attr = p;
    AlnumRun name_run = alnum_run16(p, end);
    bool whole = name_run.length && !plain_name_byte(p[name_run.length]);
    if (whole)
      p += name_run.length;
    else
      while (p < end && plain_name_byte(*p)) ++p;
    if (p == end) return 0;
    if (!is_space(*p) && *p != '/' && *p != '>' && *p != '=') return 0;
    // (start_attribute's steps, in line.)
    if (attr_open_) finish_attribute();
    attr_open_ = true;
    attr_dropped_ = tag_.attr_count == kMaxAttributes;
    Attribute& a = attr_dropped_ ? scratch_ : tag_.attrs[tag_.attr_count];
    a.value = {};
    if (whole)
      put_run(a.name, name_run);
    else
      a.name.assign_lower(attr, static_cast<std::size_t>(p - attr));
    while (p < end && is_space(*p)) ++p;
    if (p == end) return 0;
    if (*p != '=') continue;  // '/', '>' or the next attribute's name
    // Before attribute value state.
    ++p;
    while (p < end && is_space(*p)) ++p;
    if (p == end) return 0;
    if (*p == '>') {
      ++p;
      break;
    }
    const char* value;
    if (*p == '"' || *p == '\'') {
      // Attribute value (quoted) states: up to the quote, then after it.
      char quote = *p++;
      value = p;
      std::size_t left = static_cast<std::size_t>(end - p);
      p += quote == '"' ? value_run<'"'>(p, left) : value_run<'\''>(p, left);
      if (p == end || *p != quote) return 0;
      a.value = {value, cut_value(a.name, static_cast<std::size_t>(p - value))};
      ++p;
      if (p == end) return 0;
    } else {
      // Attribute value (unquoted) state.
      value = p;
      p += unquoted_value_run(p, static_cast<std::size_t>(end - p));
      if (p == end || *p == '&' || *p == '\0') return 0;
      a.value = {value, cut_value(a.name, static_cast<std::size_t>(p - value))};
    }
  }
  // What emit_tag does, the state being data already.
  if (attr_open_) finish_attribute();
  sink_.tag(tag_);
  return static_cast<std::size_t>(p - start);
}

// The tag with one attribute that most such tags are, <name attr="value">,
// in a few steps: the names as short_name16 reads them, one white space
// between them, the value without '&' or U+0000. At least 34 bytes from
// `start` (the longest names, the white space, the '=' and the quote) may be
// read.
inline std::size_t Tokenizer::one_attribute_tag(const char* start, const char* end) {
  AlnumRun name = short_name16(start + 1);
  if (!name.length || !is_space(start[1 + name.length])) return 0;
  const char* attr = start + 2 + name.length;
  AlnumRun attr_name = short_name16(attr);
  if (!attr_name.length || attr[attr_name.length] != '=' || attr[attr_name.length + 1] != '"') return 0;
  const char* value = attr + attr_name.length + 2;
  const char* p = value + value_run<'"'>(value, static_cast<std::size_t>(end - value));
  if (end - p < 2 || p[0] != '"' || p[1] != '>') return 0;
  put_run(tag_.name, name);
  tag_.end = false;
  tag_.self_closing = false;
  put_run(tag_.attrs[0].name, attr_name);
  tag_.attrs[0].value = {value, cut_value(tag_.attrs[0].name, static_cast<std::size_t>(p - value))};
  tag_.attr_count = 1;
  attr_open_ = false;
  sink_.tag(tag_);
  return static_cast<std::size_t>(p + 2 - start);
}

// "<name>" and "</name>" in a few steps, in line in the data state's loop,
// and <name attr="value"> in a few more; other tags in one pass where they
// can be.
inline std::size_t Tokenizer::quick_tag(const char* start, const char* end) {
  AlnumRun run;
  std::size_t length;
  if (end - start < 18 || !(length = short_tag_length(start, run))) {
    if (end - start >= 34)
      if (std::size_t attribute_length = one_attribute_tag(start, end)) return attribute_length;
    return one_pass_tag(start, end);
  }
  put_run(tag_.name, run);
  tag_.end = start[1] == '/';
  tag_.self_closing = false;
  tag_.attr_count = 0;
  attr_open_ = false;
  sink_.tag(tag_);
  return length;
}

void Tokenizer::character_reference(bool in_attribute) {
  in_.ensure(text::kLongestEntityName + 2);
  std::string_view v = in_.view();
  auto out = [&](std::string_view s) {
    if (in_attribute)
      append_value(s);
    else
      emit_text(s);
  };
  if (v.size() >= 4 && v[0] != '#') {
    // The references most text holds, written with their ';': the longest
    // match of the table, as no longer name starts with them.
    std::string_view s;
    if (v[2] == ';' && v[1] == 't' && (v[0] == 'l' || v[0] == 'g'))
      s = v[0] == 'l' ? "<" : ">";
    else if (v[0] == 'a' && v[1] == 'm' && v[2] == 'p' && v[3] == ';')
      s = "&";
    if (!s.empty()) {
      in_.consume(s == "&" ? 4 : 3);
      out(s);
      return;
    }
  }
  if (!v.empty() && is_alnum(v[0])) {
    // 13.2.5.73 Named character reference state
    text::EntityMatch m = text::longest_entity(v);
    if (m.length == 0) {
      // 13.2.5.80 Ambiguous ampersand state: the letters stay text.
      out("&");
      return;
    }
    bool with_semicolon = v[m.length - 1] == ';';
    if (in_attribute && !with_semicolon && m.length < v.size() && (v[m.length] == '=' || is_alnum(v[m.length]))) {
      out("&");
      return;
    }
    in_.consume(m.length);
    ref_.clear();
    text::append_utf8(ref_, m.first);
    if (m.second) text::append_utf8(ref_, m.second);
    out(ref_);
    return;
  }
  if (v.empty() || v[0] != '#') {
    out("&");
    return;
  }
  // 13.2.5.74 Numeric character reference state
  bool hex = v.size() >= 2 && (v[1] == 'x' || v[1] == 'X');
  std::size_t start = hex ? 2 : 1;
  if (v.size() <= start || !(hex ? is_hex(v[start]) : is_digit(v[start]))) {
    // No digits: "&#" (and an "x") stay as text.
    out("&");
    return;
  }
  in_.consume(start);
  // 13.2.5.75 to 13.2.5.78: hexadecimal or decimal digits, then an optional ';'.
  char32_t code = 0;
  for (;;) {
    if (!in_.ensure(1)) break;
    char c = in_.data()[0];
    unsigned d;
    if (is_digit(c))
      d = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      break;
    code = code * (hex ? 16 : 10) + d;
    if (code > 0x10FFFF) code = 0x110000;
    in_.consume(1);
  }
  if (in_.ensure(1) && in_.data()[0] == ';') in_.consume(1);
  // 13.2.5.80 Numeric character reference end state: U+0000, past U+10FFFF
  // and surrogates are U+FFFD; the C1 controls stand for the characters of
  // the standard's table; noncharacters and other controls stay (each a
  // parse error).
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    code = 0xFFFD;
  else if (code >= 0x80 && code <= 0x9F)
    code = text::tables::numeric_reference_c1[code - 0x80];
  ref_.clear();
  text::append_utf8(ref_, code);
  out(ref_);
}

bool Tokenizer::at_appropriate_end_tag() {
  std::size_t n = last_start_.length;
  // (Before any start tag no end tag is appropriate.)
  if (n == 0) return false;
  in_.ensure(n + 3);
  std::string_view v = in_.view();
  if (v.size() < n + 3 || v[0] != '<' || v[1] != '/') return false;
  if (!equals_nocase(v.substr(2, n), last_start_.view())) return false;
  char after = v[2 + n];
  return is_space(after) || after == '/' || after == '>';
}

// 13.2.5.2 RCDATA state, 13.2.5.3 RAWTEXT state: text up to the appropriate
// end tag (with character references in RCDATA).
void Tokenizer::raw_text(bool with_references) {
  for (;;) {
    if (!in_.ensure(1)) return;
    const char* p = in_.data();
    std::size_t n = in_.size();
    // RCDATA stops where character data does.
    std::size_t i = with_references ? data_run(p, n) : run_before<'<', 0>(p, n);
    if (i) {
      emit_text({p, i});
      in_.consume(i);
      continue;
    }
    if (p[0] == '\0') {
      emit_text(kReplacementUtf8);
      in_.consume(1);
    } else if (p[0] == '&') {
      in_.consume(1);
      character_reference(false);
    } else if (at_appropriate_end_tag()) {
      in_.consume(2);
      tag_.name.clear();
      tag_.end = true;
      tag_.self_closing = false;
      tag_.attr_count = 0;
      state_ = State::tag_name;
      return;
    } else {
      emit_text("<");
      in_.consume(1);
    }
  }
}

// 13.2.5.4 Script data state and its escaped states (13.2.5.15 to 13.2.5.32):
// the script's text runs to an appropriate end tag, except that inside
// "<!--" a "<script" opens a double-escaped part where "</script" does not
// end it.
void Tokenizer::script_data() {
  for (;;) {
    if (!in_.ensure(1)) return;
    const char* p = in_.data();
    std::size_t n = in_.size();
    std::size_t i = run_before<'<', '-', 0>(p, n);
    if (i) {
      emit_text({p, i});
      in_.consume(i);
      continue;
    }
    in_.ensure(10);
    std::string_view v = in_.view();
    if (v[0] == '\0') {
      emit_text(kReplacementUtf8);
      in_.consume(1);
      continue;
    }
    if (v[0] == '-') {
      if ((script_escaped_ || script_double_escaped_) && v.starts_with("-->")) {
        script_escaped_ = script_double_escaped_ = false;
        emit_text("-->");
        in_.consume(3);
      } else {
        emit_text("-");
        in_.consume(1);
      }
      continue;
    }
    if (!script_escaped_ && !script_double_escaped_ && v.starts_with("<!--")) {
      script_escaped_ = true;
      emit_text("<!--");
      in_.consume(4);
      continue;
    }
    bool script_tag_after =
        v.size() >= 8 && equals_nocase(v.substr(1, 6), "script") && (is_space(v[7]) || v[7] == '/' || v[7] == '>');
    bool script_end_after = v.size() >= 9 && v[1] == '/' && equals_nocase(v.substr(2, 6), "script") &&
                            (is_space(v[8]) || v[8] == '/' || v[8] == '>');
    if (script_double_escaped_) {
      if (script_end_after) {
        script_double_escaped_ = false;
        script_escaped_ = true;
        emit_text(v.substr(0, 8));
        in_.consume(8);
      } else {
        emit_text("<");
        in_.consume(1);
      }
      continue;
    }
    if (script_escaped_ && script_tag_after) {
      script_double_escaped_ = true;
      emit_text(v.substr(0, 7));
      in_.consume(7);
      continue;
    }
    if (at_appropriate_end_tag()) {
      script_escaped_ = script_double_escaped_ = false;
      in_.consume(2);
      tag_.name.clear();
      tag_.end = true;
      tag_.self_closing = false;
      tag_.attr_count = 0;
      state_ = State::tag_name;
      return;
    }
    emit_text("<");
    in_.consume(1);
  }
}

void Tokenizer::skip_past(std::string_view terminator) {
  for (;;) {
    in_.ensure(terminator.size());
    std::string_view v = in_.view();
    if (v.empty()) return;
    std::size_t at = v.find(terminator);
    if (at != std::string_view::npos) {
      in_.consume(at + terminator.size());
      return;
    }
    if (v.size() < terminator.size()) {
      if (!in_.fill()) {
        in_.consume(in_.size());
        return;
      }
      continue;
    }
    // Keep the bytes that may begin the terminator.
    in_.consume(v.size() - (terminator.size() - 1));
    if (!in_.fill()) {
      in_.consume(in_.size());
      return;
    }
  }
}

// 13.2.5.43 Comment start state to 13.2.5.52 Comment end bang state: the
// comment ends at "-->" or "--!>", or at once after "<!--" with ">" or "->".
void Tokenizer::comment() {
  in_.ensure(2);
  std::string_view v = in_.view();
  if (v.starts_with(">")) {
    in_.consume(1);
    return;
  }
  if (v.starts_with("->")) {
    in_.consume(2);
    return;
  }
  for (;;) {
    in_.ensure(4);
    v = in_.view();
    if (v.empty()) return;
    std::size_t at = v.find("--");
    if (at == std::string_view::npos) {
      // All but a last '-' that may begin "--".
      in_.consume(v.back() == '-' ? v.size() - 1 : v.size());
      if (!in_.fill() && in_.size() <= 1) {
        in_.consume(in_.size());
        return;
      }
      continue;
    }
    in_.consume(at);
    in_.ensure(4);
    v = in_.view();
    if (v.size() < 3) {
      in_.consume(v.size());
      return;
    }
    if (v[2] == '>') {
      in_.consume(3);
      return;
    }
    if (v.size() >= 4 && v[2] == '!' && v[3] == '>') {
      in_.consume(4);
      return;
    }
    in_.consume(1);
  }
}

void Tokenizer::run() {
  for (;;) {
    switch (state_) {
      case State::data: {
        // 13.2.5.1 Data state: text up to the next '<', '&' or U+0000, and
        // the plain tags read in one go, for as long as the tree builder
        // leaves the state as it is. The place in the window is kept in a
        // register from one text or tag to the next, each of which begins
        // where the one before ends, and the input is told how far it got
        // where that stops: not stored and loaded again between them.
        for (;;) {
          if (!in_.ensure(1)) return;
          const char* const window = in_.data();
          const char* const end = window + in_.size();
          const char* p = window;
          for (;;) {
            p = sink_.data(p, end);
            if (p == end || *p != '<') break;
            std::size_t length = quick_tag(p, end);
            if (!length) break;
            p += length;
            if (state_ != State::data || p == end) break;
          }
          in_.consume(static_cast<std::size_t>(p - window));
          if (state_ != State::data) break;
          if (p == end) continue;
          char c = *p;
          in_.consume(1);
          if (c == '<') {
            state_ = State::tag_open;
            break;
          }
          if (c == '&') character_reference(false);
          // U+0000: the tree builder drops it from HTML content, and
          // inserts U+FFFD for it in foreign content.
          if (c == '\0' && foreign_text_) emit_text(kReplacementUtf8);
        }
        break;
      }
      case State::rcdata:
        raw_text(true);
        if (state_ == State::rcdata) return;
        break;
      case State::rawtext:
        raw_text(false);
        if (state_ == State::rawtext) return;
        break;
      case State::script_data:
        script_data();
        if (state_ == State::script_data) return;
        break;
      case State::plaintext:
        // 13.2.5.5 PLAINTEXT state: U+0000 is U+FFFD.
        while (in_.ensure(1)) {
          emit_replacing_nul(in_.view());
          in_.consume(in_.size());
        }
        return;
      case State::tag_open: {
        // 13.2.5.6 Tag open state
        if (!in_.ensure(1)) {
          emit_text("<");
          return;
        }
        char c = in_.data()[0];
        if (c == '!') {
          in_.consume(1);
          state_ = State::markup_declaration_open;
        } else if (c == '/') {
          in_.consume(1);
          state_ = State::end_tag_open;
        } else if (is_alpha(c)) {
          tag_.name.clear();
          tag_.end = false;
          tag_.self_closing = false;
          tag_.attr_count = 0;
          attr_open_ = false;
          state_ = State::tag_name;
        } else if (c == '?') {
          state_ = State::bogus_comment;
        } else {
          emit_text("<");
          state_ = State::data;
        }
        break;
      }
      case State::end_tag_open: {
        // 13.2.5.7 End tag open state
        if (!in_.ensure(1)) {
          emit_text("</");
          return;
        }
        char c = in_.data()[0];
        if (is_alpha(c)) {
          tag_.name.clear();
          tag_.end = true;
          tag_.self_closing = false;
          tag_.attr_count = 0;
          attr_open_ = false;
          state_ = State::tag_name;
        } else if (c == '>') {
          in_.consume(1);
          state_ = State::data;
        } else {
          state_ = State::bogus_comment;
        }
        break;
      }
      case State::tag_name: {
        // 13.2.5.8 Tag name state
        attr_open_ = false;
        if (!in_.ensure(1)) return;  // a tag cut by the end of the input is dropped
        const char* p = in_.data();
        std::size_t n = in_.size();
        std::size_t i = 0;
        for (; i < n; ++i) {
          char c = p[i];
          if (is_space(c) || c == '/' || c == '>') break;
          if (c == '\0')
            for (char r : kReplacementUtf8) tag_.name.push_back(r);
          else
            tag_.name.push_back(lower(c));
        }
        in_.consume(i);
        if (i == n) break;
        char c = p[i];
        in_.consume(1);
        if (c == '>')
          emit_tag();
        else
          state_ = c == '/' ? State::self_closing_start_tag : State::before_attribute_name;
        break;
      }
      case State::before_attribute_name: {
        // 13.2.5.32 Before attribute name state
        if (!in_.ensure(1)) return;
        char c = in_.data()[0];
        if (is_space(c)) {
          in_.consume(1);
        } else if (c == '/' || c == '>') {
          state_ = State::after_attribute_name;
        } else {
          start_attribute();
          if (c == '=') {
            append_name('=');
            in_.consume(1);
          }
          state_ = State::attribute_name;
        }
        break;
      }
      case State::attribute_name: {
        // 13.2.5.33 Attribute name state
        if (!in_.ensure(1)) return;
        const char* p = in_.data();
        std::size_t n = in_.size();
        std::size_t i = 0;
        for (; i < n; ++i) {
          char c = p[i];
          if (is_space(c) || c == '/' || c == '>' || c == '=') break;
          if (c == '\0')
            for (char r : kReplacementUtf8) append_name(r);
          else
            append_name(c);
        }
        in_.consume(i);
        if (i == n) break;
        if (p[i] == '=') {
          in_.consume(1);
          state_ = State::before_attribute_value;
        } else {
          state_ = State::after_attribute_name;
        }
        break;
      }
      case State::after_attribute_name: {
        // 13.2.5.34 After attribute name state
        if (!in_.ensure(1)) return;
        char c = in_.data()[0];
        if (is_space(c)) {
          in_.consume(1);
        } else if (c == '/') {
          in_.consume(1);
          state_ = State::self_closing_start_tag;
        } else if (c == '=') {
          in_.consume(1);
          state_ = State::before_attribute_value;
        } else if (c == '>') {
          in_.consume(1);
          emit_tag();
        } else {
          start_attribute();
          state_ = State::attribute_name;
        }
        break;
      }
      case State::before_attribute_value: {
        // 13.2.5.35 Before attribute value state
        if (!in_.ensure(1)) return;
        char c = in_.data()[0];
        if (is_space(c)) {
          in_.consume(1);
        } else if (c == '"') {
          in_.consume(1);
          state_ = State::attribute_value_double_quoted;
        } else if (c == '\'') {
          in_.consume(1);
          state_ = State::attribute_value_single_quoted;
        } else if (c == '>') {
          in_.consume(1);
          emit_tag();
        } else {
          state_ = State::attribute_value_unquoted;
        }
        break;
      }
      case State::attribute_value_double_quoted:
      case State::attribute_value_single_quoted:
      case State::attribute_value_unquoted: {
        // 13.2.5.36 to 13.2.5.38 Attribute value (double-quoted, single-quoted
        // and unquoted) states: the value's characters, up to the byte that
        // ends them (a reference, U+0000, or what ends the value).
        if (!in_.ensure(1)) return;
        const char* p = in_.data();
        std::size_t n = in_.size();
        bool unquoted = state_ == State::attribute_value_unquoted;
        std::size_t i = unquoted                                         ? unquoted_value_run(p, n)
                        : state_ == State::attribute_value_double_quoted ? value_run<'"'>(p, n)
                                                                         : value_run<'\''>(p, n);
        append_value({p, i});
        in_.consume(i);
        if (i == n) break;
        char c = p[i];
        in_.consume(1);
        if (c == '&')
          character_reference(true);
        else if (c == '\0')
          append_value(kReplacementUtf8);
        else if (!unquoted)
          state_ = State::after_attribute_value_quoted;  // the closing quote
        else if (c == '>')
          emit_tag();
        else
          state_ = State::before_attribute_name;  // white space
        break;
      }
      case State::after_attribute_value_quoted: {
        // 13.2.5.39 After attribute value (quoted) state
        if (!in_.ensure(1)) return;
        char c = in_.data()[0];
        if (is_space(c)) {
          in_.consume(1);
          state_ = State::before_attribute_name;
        } else if (c == '/') {
          in_.consume(1);
          state_ = State::self_closing_start_tag;
        } else if (c == '>') {
          in_.consume(1);
          emit_tag();
        } else {
          state_ = State::before_attribute_name;
        }
        break;
      }
      case State::self_closing_start_tag: {
        // 13.2.5.40 Self-closing start tag state
        if (!in_.ensure(1)) return;
        if (in_.data()[0] == '>') {
          in_.consume(1);
          tag_.self_closing = true;
          emit_tag();
        } else {
          state_ = State::before_attribute_name;
        }
        break;
      }
      case State::bogus_comment:
        // 13.2.5.41 Bogus comment state
        skip_past(">");
        state_ = State::data;
        break;
      case State::markup_declaration_open: {
        // 13.2.5.42 Markup declaration open state
        in_.ensure(7);
        std::string_view v = in_.view();
        if (v.starts_with("--")) {
          in_.consume(2);
          state_ = State::comment;
        } else if (v.size() >= 7 && equals_nocase(v.substr(0, 7), "doctype")) {
          in_.consume(7);
          state_ = State::doctype;
        } else if (foreign_ && v.starts_with("[CDATA[")) {
          in_.consume(7);
          state_ = State::cdata_section;
        } else {
          state_ = State::bogus_comment;
        }
        break;
      }
      case State::comment:
        comment();
        state_ = State::data;
        break;
      case State::doctype:
        // 13.2.5.53 DOCTYPE state and those after it: nothing of it is text.
        skip_past(">");
        state_ = State::data;
        break;
      case State::cdata_section: {
        // 13.2.5.69 CDATA section state (only in foreign content, where
        // the tree builder inserts U+FFFD for U+0000).
        for (;;) {
          if (!in_.ensure(3)) {
            emit_replacing_nul(in_.view());
            in_.consume(in_.size());
            return;
          }
          std::string_view v = in_.view();
          std::size_t at = v.find("]]>");
          if (at != std::string_view::npos) {
            emit_replacing_nul(v.substr(0, at));
            in_.consume(at + 3);
            break;
          }
          // All but the last two bytes, which may begin "]]>", and the
          // start of a character that they cut.
          std::size_t keep = v.size() - 2;
          while (keep > 0 && (static_cast<unsigned char>(v[keep]) & 0xC0) == 0x80) --keep;
          emit_replacing_nul(v.substr(0, keep));
          in_.consume(keep);
          if (!in_.fill()) {
            // The input ends in the section.
            emit_replacing_nul(in_.view());
            in_.consume(in_.size());
            return;
          }
        }
        state_ = State::data;
        break;
      }
    }
  }
}

}  // namespace quib::faithful
