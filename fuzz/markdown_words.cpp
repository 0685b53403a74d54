// SPDX-License-Identifier: MIT
// Markdown that shows the document's words, no more and no fewer.
//
// The words are those a browser shows of cmark-gfm's HTML: its text with
// the tags taken out (a tag that starts or ends a block, and <br>, part the
// words on either side; inline tags and comments part nothing), character
// references read, and a picture's alt text where the picture is, as the
// text output writes it. A word is a run of characters between white space:
// the ASCII and Unicode spaces, and U+2028 and U+2029, where the text output
// ends a line.
//
// The text output has the same words in the same order, with two
// differences that are meant: a list item's marker, which the text output
// writes and HTML draws (the markers are left out of the text here), and a
// link in preformatted text, where the Markdown gives the link's target
// after its text (the text output gets the same words here).
#include "markdown_words.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/io.h"
#include "faithful/document.h"
#include "faithful/readers/readers.h"
#include "faithful/writers/writers.h"
#include "text/entities.h"

namespace quib::fuzzing {

namespace {

using Words = std::vector<std::string>;

void add_utf8(std::string& out, char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The length of the white space that parts words at `s[i]`, or 0: the
// ASCII spaces, the Unicode spaces (Zs, which a writer may move or drop as
// it may drop any white space), and U+2028 and U+2029.
std::size_t space_at(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') return 1;
  if (c < 0xC2) return 0;
  auto at = [&](std::size_t k) -> unsigned char { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2) return at(1) == 0xA0 ? 2 : 0;
  if (c == 0xE1) return at(1) == 0x9A && at(2) == 0x80 ? 3 : 0;
  if (c == 0xE3) return at(1) == 0x80 && at(2) == 0x80 ? 3 : 0;
  if (c != 0xE2) return 0;
  unsigned char b = at(1), d = at(2);
  if (b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
  if (b == 0x81 && d == 0x9F) return 3;
  return 0;
}

Words split(std::string_view s) {
  Words words;
  std::string word;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = space_at(s, i)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      i += n;
      continue;
    }
    word.push_back(s[i++]);
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// A character reference at `s[i]` (an '&') as a browser reads it in text;
// appends what it stands for and returns its length, or 0 where there is none.
std::size_t reference(std::string_view s, std::size_t i, std::string& out) {
  std::size_t p = i + 1;
  if (p < s.size() && s[p] == '#') {
    ++p;
    bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
    if (hex) ++p;
    std::size_t digits = p;
    char32_t c = 0;
    for (; p < s.size() && std::isxdigit(static_cast<unsigned char>(s[p])) &&
           (hex || std::isdigit(static_cast<unsigned char>(s[p])));
         ++p) {
      int d = std::isdigit(static_cast<unsigned char>(s[p])) ? s[p] - '0' : (s[p] | 0x20) - 'a' + 10;
      c = std::min<char32_t>(c * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
    }
    if (p == digits) return 0;
    if (p < s.size() && s[p] == ';') ++p;
    add_utf8(out, c);
    return p - i;
  }
  text::EntityMatch m = text::longest_entity(s.substr(p, text::kLongestEntityName));
  if (m.length == 0) return 0;
  add_utf8(out, m.first);
  if (m.second != 0) add_utf8(out, m.second);
  return m.length + 1;
}

// Text of HTML with its character references read.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      if (std::size_t n = reference(s, i, out)) {
        i += n;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

bool block_tag(std::string_view name) {
  static constexpr std::string_view kBlocks[] = {
      "address",    "article", "aside",  "blockquote", "br",  "dd",    "div", "dl",  "dt",
      "figcaption", "figure",  "footer", "h1",         "h2",  "h3",    "h4",  "h5",  "h6",
      "header",     "hr",      "li",     "main",       "nav", "ol",    "p",   "pre", "section",
      "table",      "tbody",   "td",     "tfoot",      "th",  "thead", "tr",  "ul"};
  for (std::string_view b : kBlocks)
    if (b == name) return true;
  return false;
}

// The text that HTML shows, as above; white space as it stands.
std::string shown_text(std::string_view html) {
  std::string out;
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '&') {
      if (std::size_t n = reference(html, i, out)) {
        i += n;
        continue;
      }
      out.push_back(html[i++]);
      continue;
    }
    if (c != '<') {
      out.push_back(html[i++]);
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", i + 2);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    std::size_t p = i + 1;
    if (p < html.size() && html[p] == '/') ++p;
    if (p == html.size() || !std::isalpha(static_cast<unsigned char>(html[p]))) {
      out.push_back(html[i++]);
      continue;
    }
    std::size_t name_start = p;
    while (p < html.size() && std::isalnum(static_cast<unsigned char>(html[p]))) ++p;
    std::string name(html.substr(name_start, p - name_start));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The attributes, to the tag's end; an image's alt is its text.
    std::string alt;
    while (p < html.size() && html[p] != '>') {
      if (std::isspace(static_cast<unsigned char>(html[p])) || html[p] == '/') {
        ++p;
        continue;
      }
      std::size_t a = p;
      while (p < html.size() && html[p] != '=' && html[p] != '>' && !std::isspace(static_cast<unsigned char>(html[p])))
        ++p;
      std::string_view attr = html.substr(a, p - a);
      if (p < html.size() && html[p] == '=') {
        ++p;
        std::size_t v = p, v_end;
        if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
          char q = html[p];
          v = ++p;
          while (p < html.size() && html[p] != q) ++p;
          v_end = p;
          if (p < html.size()) ++p;
        } else {
          while (p < html.size() && html[p] != '>' && !std::isspace(static_cast<unsigned char>(html[p]))) ++p;
          v_end = p;
        }
        if (attr == "alt") alt = unescape(html.substr(v, v_end - v));
      }
    }
    i = p < html.size() ? p + 1 : p;
    if (name == "img") out += alt;
    if (block_tag(name)) out.push_back(' ');
  }
  return out;
}

std::string render(std::string_view markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  const int options = CMARK_OPT_UNSAFE;
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(options), cmark_parser_free);
  for (const char* name : {"table", "strikethrough"}) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    if (ext == nullptr) {
      std::fprintf(stderr, "quib_fuzz: cmark-gfm has no %s extension\n", name);
      std::abort();
    }
    cmark_parser_attach_syntax_extension(parser.get(), ext);
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> root(cmark_parser_finish(parser.get()), cmark_node_free);
  char* html = cmark_render_html(root.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
  std::string result(html);
  std::free(html);
  return result;
}

// A link's target as the Markdown writer gives it after a link's text in
// preformatted text.
bool shows_target(std::string_view href, std::string_view text) {
  return text != href && !(href.starts_with("mailto:") && text == href.substr(7));
}

// Spaces, controls and angle brackets percent-encoded, so that the target
// is one word and ends at its bracket.
std::string encoded(std::string_view href) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : href) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// In front of the text writer: a list item's marker is a space, and a link
// in preformatted text (outside a table's cells) is followed by its target.
class TextModel final : public faithful::DocumentSink {
 public:
  explicit TextModel(faithful::DocumentSink& to) : to_(to) {}

  void title(std::string_view s) override { to_.title(s); }
  void language(std::string_view s) override { to_.language(s); }
  void text(std::string_view s, const faithful::Style& st) override {
    if (link_ > 0) link_text_.append(s);
    to_.text(s, st);
  }
  void padded_text(std::string_view s, const faithful::Style& st) override {
    if (link_ > 0) link_text_.append(s);
    to_.padded_text(s, st);
  }
  void line_break() override { to_.line_break(); }
  void paragraph_end() override { to_.paragraph_end(); }
  void block_break(int n) override { to_.block_break(n); }
  void finish() override {
    if (link_ > 0) end_link();
    to_.finish();
  }
  void heading_start(int level) override { to_.heading_start(level); }
  void heading_end() override { to_.heading_end(); }
  void list_start(const faithful::ListInfo& l) override { to_.list_start(l); }
  void list_end() override { to_.list_end(); }
  void item_start(const faithful::ListItem& item) override {
    faithful::ListItem blank = item;
    blank.marker = " ";
    to_.item_start(blank);
  }
  void item_end() override { to_.item_end(); }
  void table_start() override { to_.table_start(); }
  void table_end() override { to_.table_end(); }
  void row_start(bool header) override { to_.row_start(header); }
  void row_end() override { to_.row_end(); }
  void cell_start(const faithful::Cell& c) override {
    ++cells_;
    to_.cell_start(c);
  }
  void cell_end() override {
    if (cells_ > 0) --cells_;
    to_.cell_end();
  }
  void link_start(const faithful::Link& l) override {
    if (link_depth_++ == 0 && pre_ > 0 && cells_ == 0) {
      link_ = 1;
      href_.assign(l.href);
      link_text_.clear();
    }
    to_.link_start(l);
  }
  void link_end() override {
    if (link_depth_ > 0 && --link_depth_ == 0 && link_ > 0) end_link();
    to_.link_end();
  }
  void anchor(std::string_view name) override { to_.anchor(name); }
  void picture(const faithful::Picture& p) override {
    if (link_ > 0) link_text_.append(p.alt);
    to_.picture(p);
  }
  void block_start(faithful::BlockKind kind) override {
    bool pre = kind == faithful::BlockKind::preformatted && cells_ == 0;
    blocks_.push_back(pre);
    if (pre) ++pre_;
    to_.block_start(kind);
  }
  void block_end() override {
    if (!blocks_.empty()) {
      if (blocks_.back()) --pre_;
      blocks_.pop_back();
    }
    to_.block_end();
  }

 private:
  void end_link() {
    link_ = 0;
    if (shows_target(href_, link_text_)) to_.text(" <" + encoded(href_) + ">", faithful::Style{});
  }

  faithful::DocumentSink& to_;
  int cells_ = 0;
  int pre_ = 0;
  std::vector<bool> blocks_;
  int link_depth_ = 0;
  int link_ = 0;
  std::string href_;
  std::string link_text_;
};

struct StringOut {
  std::string text;
  std::vector<unsigned char> buf = std::vector<unsigned char>(kStreamBuffer);
  OutStream out;
  StringOut() {
    out.buf = out.pos = buf.data();
    out.limit = buf.data() + buf.size();
    out.sink = &text;
    out.drain = [](OutStream& o, const unsigned char* b, std::size_t n) {
      static_cast<std::string*>(o.sink)->append(reinterpret_cast<const char*>(b), n);
      return true;
    };
  }
};

struct StringIn {
  std::string_view data;
  std::vector<unsigned char> buf = std::vector<unsigned char>(kStreamBuffer);
  InStream in;
  explicit StringIn(std::string_view d) : data(d) {
    in.buf = buf.data();
    in.buf_size = buf.size();
    in.cur = in.end = buf.data();
    in.source = this;
    in.drained = false;
    in.read = [](InStream& s, unsigned char* dst, std::size_t room) -> std::size_t {
      auto* self = static_cast<StringIn*>(s.source);
      std::size_t n = std::min(room, self->data.size());
      std::memcpy(dst, self->data.data(), n);
      self->data.remove_prefix(n);
      return n;
    };
  }
};

using Read = void (*)(InStream&, faithful::DocumentSink&, const Options&, Charset&);

Read reader(Format from) {
  switch (from) {
    case Format::rtf: return faithful::read_rtf;
    case Format::html: return faithful::read_html;
    default: return faithful::read_text;
  }
}

std::string model_text(std::string_view doc, Format from, const Options& options) {
  StringIn in(doc);
  StringOut out;
  in.in.stop_with = &out.out;
  std::unique_ptr<faithful::DocumentSink> writer = faithful::make_text_writer(out.out, options);
  TextModel model(*writer);
  Charset charset{};
  reader(from)(in.in, model, options, charset);
  out.out.spill();
  return out.text;
}

std::string around(const Words& w, std::size_t at) {
  std::string s;
  for (std::size_t i = at >= 4 ? at - 4 : 0; i < std::min(w.size(), at + 4); ++i) {
    s += i == at ? " >>" : " ";
    s += w[i];
    if (i == at) s += "<<";
  }
  return s;
}

}  // namespace

std::string rendered_words(std::string_view markdown) {
  std::string s;
  for (const std::string& w : split(shown_text(render(markdown)))) {
    s += w;
    s += '\n';
  }
  return s;
}

std::string markdown_words_differ(std::string_view doc, Format from, const Options& options) {
  if (from == Format::markdown) return {};
  const Words want = split(model_text(doc, from, options));
  const std::string markdown = convert(doc, from, Format::markdown, options);
  const Words shown = split(shown_text(render(markdown)));
  std::size_t i = 0;
  while (i < want.size() && i < shown.size() && want[i] == shown[i]) ++i;
  if (i == want.size() && i == shown.size()) return {};
  return "word " + std::to_string(i) + ": the text has" + around(want, i) + "\n  the Markdown shows" +
         around(shown, i) + "\n  Markdown:\n" + markdown;
}

}  // namespace quib::fuzzing
