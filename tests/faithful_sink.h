// SPDX-License-Identifier: MIT
// The document sinks of the tests, shared by all that need one:
// InnerTextSink lays the document out as innerText does (a tab between the
// cells of a row, a line feed between rows), ScriptSink writes every event
// as a script, and `play` sends a script to any sink (a writer under test);
// EventSink writes the structure as marks close to HTML.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "faithful/document.h"

namespace quib::testing {

// Lays the document out as innerText does (a block break of N stands for N
// line feeds, merged with the breaks beside it, none at the start or the
// end) and records the title, the language and the styled runs.
class InnerTextSink : public faithful::DocumentSink {
 public:
  struct Run {
    std::string text;
    faithful::Style style;
  };

  std::string out;
  std::string title_text;
  std::string lang;
  int titles = 0;  // how many times each was told
  int languages = 0;
  std::vector<Run> runs;
  bool finished = false;

  void title(std::string_view t) override {
    title_text = t;
    ++titles;
  }
  void language(std::string_view l) override {
    lang = l;
    ++languages;
  }
  void text(std::string_view s, const faithful::Style& style) override {
    if (s.empty()) return;
    if (!out.empty() || breaks_ < 0) out.append(static_cast<std::size_t>(breaks_ > 0 ? breaks_ : 0), '\n');
    breaks_ = 0;
    out.append(s);
    if (!runs.empty() && runs.back().style == style)
      runs.back().text.append(s);
    else
      runs.push_back({std::string(s), style});
  }
  void line_break() override { literal('\n'); }
  void paragraph_end() override { literal('\n'); }
  void block_break(int count) override {
    // (The break that ends a row stands for the line feed before the next.)
    if (row_ended_) {
      row_ended_ = false;
      return;
    }
    if (count > breaks_) breaks_ = count;
  }
  // The separators of cells and rows, as innerText writes them.
  void table_start() override { tables_.push_back({}); }
  void table_end() override {
    row_ended_ = false;
    tables_.pop_back();
  }
  void row_start(bool) override {
    row_ended_ = false;
    if (tables_.empty()) return;
    tables_.back().cells = 0;
    if (tables_.back().rows++ > 0) literal('\n');
  }
  void row_end() override { row_ended_ = true; }
  void cell_start(const faithful::Cell&) override {
    if (!tables_.empty() && tables_.back().cells++ > 0) literal('\t');
  }
  void finish() override { finished = true; }

 private:
  // A literal line feed ends any pending block break first.
  void literal(char c) {
    if (!out.empty()) out.append(static_cast<std::size_t>(breaks_ > 0 ? breaks_ : 0), '\n');
    breaks_ = 0;
    out.push_back(c);
  }
  int breaks_ = 0;
  struct Table {
    int rows = 0;   // begun
    int cells = 0;  // begun in the row open
  };
  std::vector<Table> tables_;  // open
  bool row_ended_ = false;     // a row has just ended
};

// The script of the document (ScriptSink, play).
// Events are separated by "|":
//   T<style>:text   a run of text; style letters before the colon: b bold,
//                   i italic, u underline, e emphasis, c centred, s strike,
//                   ^ superscript, _ subscript, digits a font size ("Tb12:x")
//   L  P  B1 B2     a line break, a paragraph end, a block break of 1 or 2
//   H:title  G:lang the document's title and language
//   head:N  /head   a heading of level N
//   list:ul  list:ol,START,TYPE  /list
//   item:MARKER,VALUE  /item       (item: alone for neither)
//   table /table  row /row  row:th (a header row)
//   cell:COLSPAN,ROWSPAN,h,WIDTH /cell   (cell alone: 1,1, not a header, no width)
//   link:HREF /link   anchor:NAME
//   pic:TYPE,ALT,WIDTH,HEIGHT,HEXDATA     (fields may be empty)
//   block:div|p|quote|pre|other  /block
// Fields hold no "," or "|". `play` ends every script with finish().

inline std::vector<std::string_view> split_fields(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    std::size_t comma = s.find(',');
    out.push_back(s.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    s.remove_prefix(comma + 1);
  }
}

inline int to_int(std::string_view s, int otherwise = 0) {
  if (s.empty()) return otherwise;
  int n = 0;
  bool minus = s[0] == '-';
  for (char c : s.substr(minus ? 1 : 0)) n = n * 10 + (c - '0');
  return minus ? -n : n;
}

inline std::string hex_of(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

inline std::string bytes_of_hex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return out;
}

inline const char* block_name(faithful::BlockKind k) {
  switch (k) {
    case faithful::BlockKind::paragraph: return "p";
    case faithful::BlockKind::division: return "div";
    case faithful::BlockKind::quote: return "quote";
    case faithful::BlockKind::preformatted: return "pre";
    default: return "other";
  }
}

inline faithful::BlockKind block_kind(std::string_view name) {
  if (name == "p") return faithful::BlockKind::paragraph;
  if (name == "div") return faithful::BlockKind::division;
  if (name == "quote") return faithful::BlockKind::quote;
  if (name == "pre") return faithful::BlockKind::preformatted;
  return faithful::BlockKind::other;
}

// Sends `script` to `sink`, then finish(). `padded`: the runs go to
// padded_text, with bytes after them that every writer would change were
// they taken as the run's.
inline void play(faithful::DocumentSink& sink, std::string_view script, bool padded = false) {
  while (!script.empty()) {
    std::size_t bar = script.find('|');
    std::string_view ev = script.substr(0, bar);
    script = bar == std::string_view::npos ? std::string_view() : script.substr(bar + 1);
    std::size_t colon = ev.find(':');
    std::string_view arg = colon == std::string_view::npos ? std::string_view() : ev.substr(colon + 1);
    std::string_view head = ev.substr(0, colon);
    std::vector<std::string_view> f = split_fields(arg);
    auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string_view(); };
    if (head == "head") {
      sink.heading_start(to_int(arg, 1));
    } else if (head == "/head") {
      sink.heading_end();
    } else if (head == "list") {
      faithful::ListInfo l;
      l.ordered = field(0) == "ol";
      l.start = to_int(field(1), 1);
      l.type = field(2).empty() ? (l.ordered ? '1' : '*') : field(2)[0];
      sink.list_start(l);
    } else if (head == "/list") {
      sink.list_end();
    } else if (head == "item") {
      sink.item_start({field(0), to_int(field(1))});
    } else if (head == "/item") {
      sink.item_end();
    } else if (head == "table") {
      sink.table_start();
    } else if (head == "/table") {
      sink.table_end();
    } else if (head == "row") {
      sink.row_start(arg == "th");
    } else if (head == "/row") {
      sink.row_end();
    } else if (head == "cell") {
      sink.cell_start({to_int(field(0), 1), to_int(field(1), 1), field(2) == "h", to_int(field(3))});
    } else if (head == "/cell") {
      sink.cell_end();
    } else if (head == "link") {
      // An empty target comes as a view with no data, as a reader gives it.
      sink.link_start({arg.empty() ? std::string_view() : arg});
    } else if (head == "/link") {
      sink.link_end();
    } else if (head == "anchor") {
      sink.anchor(arg);
    } else if (head == "pic") {
      std::string data = bytes_of_hex(field(4));
      sink.picture({field(0), data, field(1), to_int(field(2)), to_int(field(3))});
    } else if (head == "block") {
      sink.block_start(block_kind(arg));
    } else if (head == "/block") {
      sink.block_end();
    } else if (!head.empty() && head[0] == 'T') {
      faithful::Style st;
      int size = 0;
      for (char c : head.substr(1)) {
        if (c == 'b') st.bold = true;
        if (c == 'i') st.italic = true;
        if (c == 'u') st.underline = true;
        if (c == 'e') st.emphasis = true;
        if (c == 'c') st.center = true;
        if (c == 's') st.strike = true;
        if (c == '^') st.vertical = 1;
        if (c == '_') st.vertical = -1;
        if (c >= '0' && c <= '9') size = size * 10 + (c - '0');
      }
      st.font_size = static_cast<std::int16_t>(size);
      if (padded) {
        std::string run(arg);
        run.append(faithful::kTextPadding, '<');
        run.replace(run.size() - 4, 4, "\x01}&\\");
        sink.padded_text({run.data(), arg.size()}, st);
      } else {
        sink.text(arg, st);
      }
    } else if (head == "L") {
      sink.line_break();
    } else if (head == "P") {
      sink.paragraph_end();
    } else if (head.size() == 2 && head[0] == 'B') {
      sink.block_break(head[1] - '0');
    } else if (head == "H") {
      sink.title(arg);
    } else if (head == "G") {
      sink.language(arg);
    } else {
      ADD_FAILURE() << "bad event " << ev;
    }
  }
  sink.finish();
}

// Writes every event it is sent as a script (without the final finish),
// runs of the same style joined into one T event.
class ScriptSink : public faithful::DocumentSink {
 public:
  std::string script;
  bool finished = false;

  void title(std::string_view t) override { add("H:" + std::string(t)); }
  void language(std::string_view l) override { add("G:" + std::string(l)); }
  void text(std::string_view s, const faithful::Style& st) override {
    if (s.empty()) return;
    if (last_text_ && st == last_style_) {
      script.append(s);
      return;
    }
    std::string head = "T";
    if (st.bold) head += 'b';
    if (st.italic) head += 'i';
    if (st.underline) head += 'u';
    if (st.emphasis) head += 'e';
    if (st.center) head += 'c';
    if (st.strike) head += 's';
    if (st.vertical > 0) head += '^';
    if (st.vertical < 0) head += '_';
    if (st.font_size) head += std::to_string(st.font_size);
    add(head + ":" + std::string(s));
    last_text_ = true;
    last_style_ = st;
  }
  void line_break() override { add("L"); }
  void paragraph_end() override { add("P"); }
  void block_break(int count) override { add(std::string(1, 'B').append(std::to_string(count))); }
  void heading_start(int level) override { add("head:" + std::to_string(level)); }
  void heading_end() override { add("/head"); }
  void list_start(const faithful::ListInfo& l) override {
    add(l.ordered ? "list:ol," + std::to_string(l.start) + "," + std::string(1, l.type) : std::string("list:ul"));
  }
  void list_end() override { add("/list"); }
  void item_start(const faithful::ListItem& i) override {
    add("item:" + std::string(i.marker) + "," + std::to_string(i.value));
  }
  void item_end() override { add("/item"); }
  void table_start() override { add("table"); }
  void table_end() override { add("/table"); }
  void row_start(bool header) override { add(header ? "row:th" : "row"); }
  void row_end() override { add("/row"); }
  void cell_start(const faithful::Cell& c) override {
    if (c.colspan == 1 && c.rowspan == 1 && !c.header && c.width == 0) return add("cell");
    add("cell:" + std::to_string(c.colspan) + "," + std::to_string(c.rowspan) + "," + (c.header ? "h" : "") + "," +
        std::to_string(c.width));
  }
  void cell_end() override { add("/cell"); }
  void link_start(const faithful::Link& l) override { add("link:" + std::string(l.href)); }
  void link_end() override { add("/link"); }
  void anchor(std::string_view name) override { add("anchor:" + std::string(name)); }
  void picture(const faithful::Picture& p) override {
    add("pic:" + std::string(p.type) + "," + std::string(p.alt) + "," + std::to_string(p.width) + "," +
        std::to_string(p.height) + "," + hex_of(p.data));
  }
  void block_start(faithful::BlockKind k) override { add(std::string("block:") + block_name(k)); }
  void block_end() override { add("/block"); }
  void finish() override { finished = true; }

 private:
  void add(const std::string& ev) {
    if (!script.empty()) script += '|';
    script += ev;
    last_text_ = false;
  }
  bool last_text_ = false;
  faithful::Style last_style_;
};

// Writes every call it gets as a short mark in one string, so that a reader
// test can compare the structure and text it gives with what it expects, in
// a form close to the HTML that shows it:
//
//   text              as it is; strike-through as {s:...}, raised {^:...},
//                     lowered {_:...}
//   line_break  <br>  paragraph_end  |  block_break(n)  /n
//   heading     <hN> ... </h>
//   list        <ul> or <ol> (with " start=N" unless 1, " type=X" unless '1') ... </list>
//   item        <li "marker" N> ... </li>   (N the value, for an ordered list)
//   table       <table> <tr> (<tr h> a header row) <td> (" cs=N" " rs=N" " w=N" " h") ... </td> </tr> </table>
//   link        <a href> ... </a>      anchor  <#name>
//   picture     <img type alt WxH bytes>
class EventSink : public faithful::DocumentSink {
 public:
  std::string out;
  std::string title_text;
  std::string picture_data;  // the last picture's bytes
  bool finished = false;

  void title(std::string_view t) override { title_text = t; }
  void language(std::string_view) override {}
  void text(std::string_view s, const faithful::Style& style) override {
    if (s.empty()) return;
    const char* mark = style.strike ? "s" : style.vertical > 0 ? "^" : style.vertical < 0 ? "_" : nullptr;
    if (mark) out += std::string("{") + mark + ":";
    out.append(s);
    if (mark) out += "}";
  }
  void line_break() override { out += "<br>"; }
  void paragraph_end() override { out += "|"; }
  void block_break(int n) override {
    out += '/';
    out += std::to_string(n);
  }
  void heading_start(int level) override {
    out += "<h";
    out += std::to_string(level);
    out += '>';
  }
  void heading_end() override { out += "</h>"; }
  void list_start(const faithful::ListInfo& l) override {
    out += l.ordered ? "<ol" : "<ul";
    if (l.ordered && l.start != 1) out += " start=" + std::to_string(l.start);
    if (l.ordered && l.type != '1') out += std::string(" type=") + l.type;
    out += ">";
  }
  void list_end() override { out += "</list>"; }
  void item_start(const faithful::ListItem& i) override {
    out += "<li \"" + std::string(i.marker) + "\"";
    if (i.value) out += " " + std::to_string(i.value);
    out += ">";
  }
  void item_end() override { out += "</li>"; }
  void table_start() override { out += "<table>"; }
  void table_end() override { out += "</table>"; }
  void row_start(bool header) override { out += header ? "<tr h>" : "<tr>"; }
  void row_end() override { out += "</tr>"; }
  void cell_start(const faithful::Cell& c) override {
    out += "<td";
    if (c.colspan != 1) out += " cs=" + std::to_string(c.colspan);
    if (c.rowspan != 1) out += " rs=" + std::to_string(c.rowspan);
    if (c.width) out += " w=" + std::to_string(c.width);
    if (c.header) out += " h";
    out += ">";
  }
  void cell_end() override { out += "</td>"; }
  void link_start(const faithful::Link& l) override { out += "<a " + std::string(l.href) + ">"; }
  void link_end() override { out += "</a>"; }
  void anchor(std::string_view name) override { out += "<#" + std::string(name) + ">"; }
  void picture(const faithful::Picture& p) override {
    out += "<img " + std::string(p.type.empty() ? "-" : p.type) + " \"" + std::string(p.alt) + "\" " +
           std::to_string(p.width) + "x" + std::to_string(p.height) + " " + std::to_string(p.data.size()) + ">";
    picture_data = p.data;
  }
  void finish() override { finished = true; }
};

}  // namespace quib::testing
