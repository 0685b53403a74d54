// SPDX-License-Identifier: MIT
#include "text/sniff.h"

#include <algorithm>
#include <string>

#include "core/vec.h"
#include "text/chars.h"

#ifdef QUIB_HAVE_UCHARDET
#include <uchardet/uchardet.h>
#endif

namespace quib::text {

namespace {

bool is_space(unsigned char c) { return text::is_space(static_cast<char>(c)); }
bool is_alpha(unsigned char c) { return text::is_alpha(static_cast<char>(c)); }
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Whether `s` at `pos` starts with `word` (lower case), letters in any case.
bool starts_with_nocase(std::string_view s, std::size_t pos, std::string_view word) {
  // `pos` must not exceed `s.size()`, or the unsigned subtraction wraps round and the loop reads
  // past the end.
  if (s.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(static_cast<unsigned char>(s[pos + i])) != static_cast<unsigned char>(word[i])) return false;
  return true;
}

// Names and values the prescan looks at are short; longer ones are cut (and
// then match nothing).
constexpr std::size_t kAttrLimit = 256;

struct Attribute {
  std::string name;
  std::string value;
};

// Lowering each byte as it is stored lets the callers compare names and search values with plain
// lower-case strings.
void add(std::string& s, unsigned char c) {
  if (s.size() < kAttrLimit) s.push_back(static_cast<char>(lower(c)));
}

// The prescan's "get an attribute". False when there is none (at a '>' or
// the end of the bytes).
bool get_attribute(std::string_view s, std::size_t& pos, Attribute& attr) {
  // The caller passes the same Attribute on each call, so what the last one left must go first.
  attr.name.clear();
  attr.value.clear();
  auto at = [&](std::size_t p) { return static_cast<unsigned char>(s[p]); };
  while (pos < s.size() && (is_space(at(pos)) || at(pos) == '/')) ++pos;
  // `pos` stays on the '>', so the caller has to step over it before it scans on.
  if (pos >= s.size() || at(pos) == '>') return false;
  // Attribute name.
  for (;; ++pos) {
    // An attribute cut by the end of the bytes is dropped, here and at the later end checks, even
    // if its name or value looks complete: "<meta charset=utf-8" without a '>' declares nothing.
    if (pos >= s.size()) return false;
    unsigned char c = at(pos);
    // A '=' in first place belongs to the name: "=a=b" gives the name "=a" and the value "b".
    if (c == '=' && !attr.name.empty()) {
      ++pos;
      goto value;
    }
    if (is_space(c)) break;
    // The '/' or '>' is not consumed: the next call skips the one as a separator and stops at the
    // other.
    if (c == '/' || c == '>') return true;
    add(attr.name, c);
  }
  // Spaces.
  while (pos < s.size() && is_space(at(pos))) ++pos;
  if (pos >= s.size()) return false;
  if (at(pos) != '=') return true;
  ++pos;
value:
  while (pos < s.size() && is_space(at(pos))) ++pos;
  if (pos >= s.size()) return false;
  if (at(pos) == '"' || at(pos) == '\'') {
    unsigned char quote = at(pos);
    for (++pos; pos < s.size(); ++pos) {
      if (at(pos) == quote) {
        ++pos;
        return true;
      }
      add(attr.value, at(pos));
    }
    return false;
  }
  if (at(pos) == '>') return true;
  for (; pos < s.size(); ++pos) {
    if (is_space(at(pos)) || at(pos) == '>') return true;
    add(attr.value, at(pos));
  }
  return false;
}

// "Extracting a character encoding from a meta element" (its content value).
const Encoding* encoding_from_content(std::string_view s) {
  std::size_t pos = 0;
  for (;;) {
    std::size_t found = s.find("charset", pos);
    if (found == std::string_view::npos) return nullptr;
    pos = found + 7;
    while (pos < s.size() && is_space(static_cast<unsigned char>(s[pos]))) ++pos;
    // A "charset" with no '=' after it is ordinary text, so the search resumes behind it: in
    // "charset charset=utf-8" the second one counts.
    if (pos >= s.size() || s[pos] != '=') continue;
    ++pos;
    while (pos < s.size() && is_space(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos >= s.size()) return nullptr;
    if (s[pos] == '"' || s[pos] == '\'') {
      std::size_t close = s.find(s[pos], pos + 1);
      // An opening quote without its partner makes the whole value void; no later "charset" is
      // tried.
      if (close == std::string_view::npos) return nullptr;
      return encoding_for_label(s.substr(pos + 1, close - pos - 1));
    }
    std::size_t stop = pos;
    while (stop < s.size() && !is_space(static_cast<unsigned char>(s[stop])) && s[stop] != ';') ++stop;
    return encoding_for_label(s.substr(pos, stop - pos));
  }
}

const Encoding* named(std::string_view name) { return encoding_for_label(name); }

// UTF-16 without a byte-order mark: most characters of a Latin text have a
// zero high byte, so one of the two byte positions is mostly zero and the
// other almost never.
const Encoding* utf16_by_zeros(std::string_view head) {
  std::size_t units = std::min<std::size_t>(head.size() / 2, 4096);
  if (units < 2) return nullptr;
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i < units; ++i) {
    even += head[2 * i] == 0;
    odd += head[2 * i + 1] == 0;
  }
  if (odd * 10 >= units * 3 && even * 50 <= units) return named("utf-16le");
  if (even * 10 >= units * 3 && odd * 50 <= units) return named("utf-16be");
  return nullptr;
}

#ifdef QUIB_HAVE_UCHARDET
// How much of the window the detector reads. It costs up to some 3,000
// instructions a byte beyond ASCII, and its answer settles long before the
// window ends: on the corpora, the encoding tests and pages of legacy text in
// 19 languages (bench/detector_budget.py), fed the window up to its N-th
// byte of 0x80 or above it answers as for the whole window from N = 768 on
// (the last answers to change, at 640, are Greek windows-1253 taken for
// ISO-8859-7); 4,096 stays well clear of that. (One page, a table of every
// Big5 character, gets no answer from its whole window and windows-1252 from
// its start: the charset it is read in either way.) The window goes on from
// that byte to the next byte below 0x40, which no multi-byte charset has as
// a trail byte, so that the cut falls between characters.
constexpr unsigned kDetectorHighBytes = 4096;

std::string_view detector_window(std::string_view head) {
  const auto* begin = reinterpret_cast<const unsigned char*>(head.data());
  const auto* end = begin + head.size();
  const auto* p = begin;
  unsigned left = kDetectorHighBytes;
  for (;; p += 16) {
    if (end - p < 16) {
      for (; p < end; ++p)
        if (*p >= 0x80 && --left == 0) break;
      if (p == end) return head;
      break;
    }
    unsigned high = vec::high_bits(vec::load(p));
    auto count = static_cast<unsigned>(__builtin_popcount(high));
    if (count < left) {
      left -= count;
      continue;
    }
    for (; left > 1; --left) high &= high - 1;
    p += __builtin_ctz(high);
    break;
  }
  for (++p; p < end && *p >= 0x40; ++p) {
  }
  return head.substr(0, static_cast<std::size_t>(p - begin));
}
#endif

}  // namespace

const Encoding* bom_encoding(std::string_view head, std::size_t& length) {
  if (head.starts_with("\xEF\xBB\xBF")) {
    length = 3;
    return &utf8_encoding();
  }
  if (head.starts_with("\xFE\xFF")) {
    length = 2;
    return named("utf-16be");
  }
  if (head.starts_with("\xFF\xFE")) {
    length = 2;
    return named("utf-16le");
  }
  length = 0;
  return nullptr;
}

namespace {

// The elements a document's head may hold before its declaration: a start
// or end tag of any other, or the end tag of <html> or <head>, ends the head.
bool may_stand_in_head(std::string_view name, bool end) {
  for (std::string_view n : {"script", "noscript", "style", "link", "meta", "object", "title", "base"})
    if (name == n) return true;
  return !end && (name == "html" || name == "head");
}

}  // namespace

// 13.2.3.2 "Prescan a byte stream to determine its encoding", over the first
// kPrescanBytes; past them, for as long as the document's head goes on, as a
// browser goes on looking for the declaration there (the tree builder's
// "change the encoding" for a <meta> met while the encoding is tentative).
const Encoding* prescan(std::string_view s) {
  Attribute attr;
  std::size_t pos = 0;
  bool in_head = true;
  while (pos < s.size()) {
    if (pos >= kPrescanBytes && !in_head) return nullptr;
    if (s.substr(pos).starts_with("<!--")) {
      std::size_t close = s.find("-->", pos + 2);
      if (close == std::string_view::npos) return nullptr;
      pos = close + 3;
      continue;
    }
    if (starts_with_nocase(s, pos, "<meta") && pos + 5 < s.size() &&
        (is_space(static_cast<unsigned char>(s[pos + 5])) || s[pos + 5] == '/')) {
      pos += 5;
      std::string seen[8];
      int seen_count = 0;
      bool got_pragma = false;
      int need_pragma = -1;  // -1: null, 0: false, 1: true
      const Encoding* charset = nullptr;
      bool charset_named = false;
      while (get_attribute(s, pos, attr)) {
        bool repeated = false;
        for (int i = 0; i < seen_count; ++i) repeated = repeated || seen[i] == attr.name;
        if (repeated) continue;
        if (seen_count < 8) seen[seen_count++] = attr.name;
        if (attr.name == "http-equiv") {
          if (attr.value == "content-type") got_pragma = true;
        } else if (attr.name == "content") {
          const Encoding* e = encoding_from_content(attr.value);
          if (e && !charset_named) {
            charset = e;
            charset_named = true;
            need_pragma = 1;
          }
        } else if (attr.name == "charset") {
          charset = encoding_for_label(attr.value);
          charset_named = true;
          need_pragma = 0;
        }
      }
      // Processing.
      if (need_pragma < 0 || (need_pragma == 1 && !got_pragma) || !charset) {
        ++pos;
        continue;
      }
      std::string_view name = charset->name;
      if (name == "UTF-16BE" || name == "UTF-16LE") return &utf8_encoding();
      if (name == "x-user-defined") return &windows1252_encoding();
      return charset;
    }
    if (s[pos] == '<' && pos + 1 < s.size() &&
        (is_alpha(static_cast<unsigned char>(s[pos + 1])) ||
         (s[pos + 1] == '/' && pos + 2 < s.size() && is_alpha(static_cast<unsigned char>(s[pos + 2]))))) {
      bool end = s[pos + 1] == '/';
      std::size_t name = pos + (end ? 2 : 1);
      while (pos < s.size() && !is_space(static_cast<unsigned char>(s[pos])) && s[pos] != '>') ++pos;
      char lowered[8];
      std::size_t length = 0;
      for (std::size_t i = name; i < pos && s[i] != '/'; ++i, ++length)
        if (length < sizeof lowered) lowered[length] = static_cast<char>(lower(static_cast<unsigned char>(s[i])));
      if (length > sizeof lowered || !may_stand_in_head({lowered, length}, end)) in_head = false;
      while (get_attribute(s, pos, attr)) {
      }
      ++pos;
      continue;
    }
    if (s.substr(pos).starts_with("<!") || s.substr(pos).starts_with("</") || s.substr(pos).starts_with("<?")) {
      std::size_t close = s.find('>', pos + 2);
      if (close == std::string_view::npos) return nullptr;
      pos = close + 1;
      continue;
    }
    ++pos;
  }
  return nullptr;
}

bool is_utf8(std::string_view head, bool whole) {
  const auto* p = reinterpret_cast<const unsigned char*>(head.data());
  const auto* end = p + head.size();
  while (p < end) {
    // ASCII 16 bytes at a time.
    if (end - p >= 16 && vec::high_bits(vec::load(p)) == 0) {
      p += 16;
      continue;
    }
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0) return false;
    unsigned lower_bound = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned upper_bound = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t i = 1; i < n; ++i) {
      if (p + i == end) return !whole;
      unsigned t = p[i];
      if (t < (i == 1 ? lower_bound : 0x80) || t > (i == 1 ? upper_bound : 0xBF)) return false;
    }
    p += n;
  }
  return true;
}

const Encoding* detect(std::string_view head, bool whole) {
#ifdef QUIB_HAVE_UCHARDET
  uchardet_t ud = uchardet_new();
  if (!ud) return nullptr;
  std::string_view fed = detector_window(head);
  uchardet_handle_data(ud, fed.data(), fed.size());
  uchardet_data_end(ud);
  std::string name = uchardet_get_charset(ud);
  uchardet_delete(ud);
  (void)whole;
  if (name == "MAC-CYRILLIC") name = "x-mac-cyrillic";
  return name.empty() ? nullptr : encoding_for_label(name);
#else
  (void)head;
  (void)whole;
  return nullptr;
#endif
}

std::string_view detector_name() {
#ifdef QUIB_HAVE_UCHARDET
  return "uchardet";
#else
  return {};
#endif
}

Sniffed sniff_html(std::string_view head, bool whole, std::string_view given) {
  Sniffed r;
  std::size_t bom = 0;
  const Encoding* from_bom = bom_encoding(head, bom);
  if (const Encoding* e = given.empty() ? nullptr : encoding_for_label(given)) {
    // The caller's charset wins; a byte-order mark of that same charset is
    // still not text.
    return {e, CharsetSource::given, from_bom == e ? bom : 0};
  }
  if (from_bom) return {from_bom, CharsetSource::bom, bom};
  if (const Encoding* e = prescan(head)) return {e, CharsetSource::declared, 0};
  if (whole && std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return {&windows1252_encoding(), CharsetSource::fallback, 0};
  if (is_utf8(head, whole)) return {&utf8_encoding(), CharsetSource::detected, 0};
  if (const Encoding* e = detect(head, whole)) {
    // A page without a byte-order mark is never read as UTF-16.
    std::string_view name = e->name;
    if (name != "UTF-16BE" && name != "UTF-16LE" && name != "replacement") return {e, CharsetSource::detected, 0};
  }
  r.encoding = &windows1252_encoding();
  r.source = CharsetSource::fallback;
  return r;
}

Sniffed sniff_text(std::string_view head, bool whole, std::string_view given) {
  std::size_t bom = 0;
  const Encoding* from_bom = bom_encoding(head, bom);
  if (const Encoding* e = given.empty() ? nullptr : encoding_for_label(given))
    return {e, CharsetSource::given, from_bom == e ? bom : 0};
  if (from_bom) return {from_bom, CharsetSource::bom, bom};
  // Must come before the UTF-8 test: zero bytes are valid UTF-8, so ASCII text stored as UTF-16
  // would pass there.
  if (const Encoding* e = utf16_by_zeros(head)) return {e, CharsetSource::detected, 0};
  if (is_utf8(head, whole)) return {&utf8_encoding(), CharsetSource::detected, 0};
  if (const Encoding* e = detect(head, whole)) {
    // Unlike sniff_html, a UTF-16 guess is accepted here.
    if (std::string_view(e->name) != "replacement") return {e, CharsetSource::detected, 0};
  }
  return {&windows1252_encoding(), CharsetSource::fallback, 0};
}

}  // namespace quib::text
