// SPDX-License-Identifier: MIT
// A DocumentSink for tests that writes every call it gets as a short mark in
// one string, so that a test can compare a reader's structure and text with
// what it expects in one line:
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
#pragma once

#include <string>
#include <string_view>

#include "faithful/document.h"

namespace quib::testing {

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
  void block_break(int n) override { out += "/" + std::to_string(n); }
  void heading_start(int level) override { out += "<h" + std::to_string(level) + ">"; }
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
