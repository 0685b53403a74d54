// SPDX-License-Identifier: MIT
// A DocumentSink for tests: it lays the document out as innerText does (a
// block break of N stands for N line feeds, merged with the breaks beside
// it, none at the start or the end) and records the title, the language and
// the styled runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "faithful/document.h"

namespace quib::testing {

class InnerTextSink final : public faithful::DocumentSink {
 public:
  struct Run {
    std::string text;
    faithful::Style style;
  };

  std::string out;
  std::string title_text;
  std::string lang;
  std::vector<Run> runs;
  bool finished = false;

  void title(std::string_view t) override { title_text = t; }
  void language(std::string_view l) override { lang = l; }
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
    if (count > breaks_) breaks_ = count;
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
};

}  // namespace quib::testing
