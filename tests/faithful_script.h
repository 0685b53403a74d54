// SPDX-License-Identifier: MIT
// Scripts of document events: a sink that records what a reader sends as a
// script, and a player that sends a script to any sink. A writer is then
// tested with the events of a construct written out by hand, and a reader's
// events, recorded once, can be played into every writer.
//
// A script is events separated by "|"; an event is a head, and for some an
// argument after the first ':'. In an argument, "%XX" stands for the byte of
// hex value XX (the recorder writes "%", "|" and the bytes below 0x20 so).
//
//   T<style>:text   a run of text; style letters b bold, i italic, u
//                   underline, e emphasis, s strike, ^ superscript, _
//                   subscript, c centred, and digits for a font size ("Tb12:x")
//   L  P  B<n>      line_break, paragraph_end, block_break(n)
//   H:x  G:x        title, language
//   h<n>  /h        heading_start(n), heading_end
//   ul  ol:<type><start>  /l     list_start (ol:1 ol:a3 ol:I), list_end
//   li:<marker>=<value>  /li     item_start ("li", "li:3.=3", "li:\u2022"), item_end
//   tb  /tb         table_start, table_end
//   tr  trh  /tr    row_start(false), row_start(true), row_end
//   td:<spec>  /td  cell_start: "td", or "td:c2r3hw1440" (colspan 2,
//                   rowspan 3, header, width 1440 twips); cell_end
//   a:href  /a      link_start, link_end
//   #:name          anchor
//   img:type;alt;width;height;data   picture (data: the raw bytes)
//   bk:<kind>  /bk  block_start (p div quote pre other), block_end
//   F               finish (the player sends it at the end unless told not to)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "faithful/document.h"

namespace quib::testing {

namespace script_detail {

inline std::string escaped(std::string_view s) {
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '%' || c == '|') {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

inline std::string unescaped(std::string_view s) {
  std::string out;
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(hex(s[i + 1]) << 4 | hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

constexpr std::string_view kKinds[] = {"p", "div", "quote", "pre", "other"};

}  // namespace script_detail

// Records every event it gets as a script.
class ScriptSink final : public faithful::DocumentSink {
 public:
  std::string script;

  void title(std::string_view t) override { add("H:" + script_detail::escaped(t)); }
  void language(std::string_view l) override { add("G:" + script_detail::escaped(l)); }
  void text(std::string_view s, const faithful::Style& st) override {
    std::string head = "T";
    if (st.bold) head += 'b';
    if (st.italic) head += 'i';
    if (st.underline) head += 'u';
    if (st.emphasis) head += 'e';
    if (st.strike) head += 's';
    if (st.vertical > 0) head += '^';
    if (st.vertical < 0) head += '_';
    if (st.center) head += 'c';
    if (st.font_size > 0) head += std::to_string(st.font_size);
    add(head + ":" + script_detail::escaped(s));
  }
  void line_break() override { add("L"); }
  void paragraph_end() override { add("P"); }
  void block_break(int count) override { add("B" + std::to_string(count)); }
  void finish() override { add("F"); }

  void heading_start(int level) override { add("h" + std::to_string(level)); }
  void heading_end() override { add("/h"); }
  void list_start(const faithful::ListInfo& l) override {
    add(l.ordered ? "ol:" + std::string(1, l.type) + std::to_string(l.start) : std::string("ul"));
  }
  void list_end() override { add("/l"); }
  void item_start(const faithful::ListItem& i) override {
    add("li:" + script_detail::escaped(i.marker) + "=" + std::to_string(i.value));
  }
  void item_end() override { add("/li"); }
  void table_start() override { add("tb"); }
  void table_end() override { add("/tb"); }
  void row_start(bool header) override { add(header ? "trh" : "tr"); }
  void row_end() override { add("/tr"); }
  void cell_start(const faithful::Cell& c) override {
    add("td:c" + std::to_string(c.colspan) + "r" + std::to_string(c.rowspan) + (c.header ? "h" : "") + "w" +
        std::to_string(c.width));
  }
  void cell_end() override { add("/td"); }
  void link_start(const faithful::Link& l) override { add("a:" + script_detail::escaped(l.href)); }
  void link_end() override { add("/a"); }
  void anchor(std::string_view name) override { add("#:" + script_detail::escaped(name)); }
  void picture(const faithful::Picture& p) override {
    add("img:" + script_detail::escaped(p.type) + ";" + script_detail::escaped(p.alt) + ";" +
        std::to_string(p.width) + ";" + std::to_string(p.height) + ";" + script_detail::escaped(p.data));
  }
  void block_start(faithful::BlockKind k) override {
    add("bk:" + std::string(script_detail::kKinds[static_cast<int>(k)]));
  }
  void block_end() override { add("/bk"); }

 private:
  void add(const std::string& ev) {
    if (!script.empty()) script += '|';
    script += ev;
  }
};

// Sends the events of `script` to `sink`, then finish() unless the script
// has an "F" of its own or `finish` is false. `padded`: runs go to
// padded_text, with bytes after them that every writer would change were
// they taken as the run's.
inline void play(faithful::DocumentSink& sink, std::string_view script, bool padded = false, bool finish = true) {
  using script_detail::unescaped;
  bool finished = false;
  while (!script.empty()) {
    std::size_t bar = script.find('|');
    std::string_view ev = script.substr(0, bar);
    script = bar == std::string_view::npos ? std::string_view() : script.substr(bar + 1);
    std::size_t colon = ev.find(':');
    std::string arg = colon == std::string_view::npos ? std::string() : unescaped(ev.substr(colon + 1));
    std::string_view head = ev.substr(0, colon);
    auto number = [](std::string_view s) {
      int n = 0;
      for (char c : s)
        if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
      return n;
    };
    if (head.empty()) {
      ADD_FAILURE() << "empty event";
    } else if (head[0] == 'T') {
      faithful::Style st;
      int size = 0;
      for (char c : head.substr(1)) {
        if (c == 'b') st.bold = true;
        if (c == 'i') st.italic = true;
        if (c == 'u') st.underline = true;
        if (c == 'e') st.emphasis = true;
        if (c == 's') st.strike = true;
        if (c == '^') st.vertical = 1;
        if (c == '_') st.vertical = -1;
        if (c == 'c') st.center = true;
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
    } else if (head[0] == 'B') {
      sink.block_break(number(head.substr(1)));
    } else if (head == "H") {
      sink.title(arg);
    } else if (head == "G") {
      sink.language(arg);
    } else if (head == "F") {
      sink.finish();
      finished = true;
    } else if (head[0] == 'h') {
      sink.heading_start(number(head.substr(1)));
    } else if (head == "/h") {
      sink.heading_end();
    } else if (head == "ul" || head == "ol") {
      faithful::ListInfo l;
      l.ordered = head == "ol";
      l.type = l.ordered ? '1' : '*';
      if (!arg.empty() && (arg[0] < '0' || arg[0] > '9')) l.type = arg[0];
      if (arg.find_first_of("0123456789") != std::string::npos) l.start = number(arg);
      sink.list_start(l);
    } else if (head == "/l") {
      sink.list_end();
    } else if (head == "li") {
      std::size_t eq = arg.rfind('=');
      std::string marker = arg.substr(0, eq);
      faithful::ListItem item;
      item.marker = marker;
      if (eq != std::string::npos) item.value = number(std::string_view(arg).substr(eq + 1));
      sink.item_start(item);
    } else if (head == "/li") {
      sink.item_end();
    } else if (head == "tb") {
      sink.table_start();
    } else if (head == "/tb") {
      sink.table_end();
    } else if (head == "tr" || head == "trh") {
      sink.row_start(head == "trh");
    } else if (head == "/tr") {
      sink.row_end();
    } else if (head == "td") {
      faithful::Cell c;
      std::string_view s = arg;
      while (!s.empty()) {
        char k = s[0];
        s.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
        int n = number(s.substr(0, digits));
        s.remove_prefix(digits);
        if (k == 'c') c.colspan = n;
        if (k == 'r') c.rowspan = n;
        if (k == 'h') c.header = true;
        if (k == 'w') c.width = n;
      }
      sink.cell_start(c);
    } else if (head == "/td") {
      sink.cell_end();
    } else if (head == "a") {
      sink.link_start(faithful::Link{arg});
    } else if (head == "/a") {
      sink.link_end();
    } else if (head == "#") {
      sink.anchor(arg);
    } else if (head == "img") {
      std::string parts[5];
      std::size_t at = 0;
      for (int k = 0; k < 4; ++k) {
        std::size_t semi = arg.find(';', at);
        parts[k] = arg.substr(at, semi - at);
        at = semi == std::string::npos ? arg.size() : semi + 1;
      }
      parts[4] = arg.substr(at);
      faithful::Picture p;
      p.type = parts[0];
      p.alt = parts[1];
      p.width = number(parts[2]);
      p.height = number(parts[3]);
      p.data = parts[4];
      sink.picture(p);
    } else if (head == "bk") {
      int k = 0;
      while (k < 4 && script_detail::kKinds[k] != arg) ++k;
      sink.block_start(static_cast<faithful::BlockKind>(k));
    } else if (head == "/bk") {
      sink.block_end();
    } else {
      ADD_FAILURE() << "bad event " << ev;
    }
  }
  if (finish && !finished) sink.finish();
}

}  // namespace quib::testing
