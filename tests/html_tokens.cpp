// SPDX-License-Identifier: MIT
// html_tokens: the faithful HTML tokenizer's tokens, for the html5lib
// tokenizer tests (tests/html5lib/tokenizer.py drives it).
//
// Standard input holds cases one after another, each as three lines, the
// initial state ("Data state", "PLAINTEXT state", "RCDATA state", "RAWTEXT
// state", "Script data state", "CDATA section state"), the last start tag
// (or an empty line) and the input's length in bytes, then the input, in
// UTF-8. For each case standard output gets one line: a JSON array of the
// tokens, in the html5lib tests' form (["Character", text], ["StartTag",
// name, {attributes}] with a fourth member true when self-closing,
// ["EndTag", name]; adjacent characters joined), read once whole and once a
// byte at a time; where the two differ, the line is the word "pieces" and
// both arrays.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "faithful/readers/html_tokenizer.h"
#include "text/decoded_input.h"
#include "text/encoding.h"

namespace {

using namespace quib;

void put_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

class Recorder final : public faithful::TokenSink {
 public:
  std::string json() {
    end_text();
    return "[" + tokens_ + "]";
  }
  void text(std::string_view utf8, std::size_t) override { text_ += utf8; }
  void tag(const faithful::Tag& tag) override {
    end_text();
    next();
    tokens_ += tag.end ? "[\"EndTag\"," : "[\"StartTag\",";
    put_json_string(tokens_, tag.name.view());
    if (!tag.end) {
      tokens_ += ",{";
      for (int i = 0; i < tag.attr_count; ++i) {
        if (i) tokens_ += ",";
        put_json_string(tokens_, tag.attrs[i].name.view());
        tokens_ += ":";
        put_json_string(tokens_, tag.attrs[i].value);
      }
      tokens_ += "}";
      if (tag.self_closing) tokens_ += ",true";
    }
    tokens_ += "]";
  }

 private:
  void next() {
    if (!tokens_.empty()) tokens_ += ",";
  }
  void end_text() {
    if (text_.empty()) return;
    next();
    tokens_ += "[\"Character\",";
    put_json_string(tokens_, text_);
    tokens_ += "]";
    text_.clear();
  }
  std::string tokens_;
  std::string text_;
};

struct Trickle {
  std::string_view rest;
  static std::size_t read(InStream& in, unsigned char* dst, std::size_t room) {
    auto* t = static_cast<Trickle*>(in.source);
    std::size_t n = std::min<std::size_t>({room, 1, t->rest.size()});
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(t->rest[i]);
    t->rest.remove_prefix(n);
    return n;
  }
};

faithful::State state_named(std::string_view name) {
  if (name == "PLAINTEXT state") return faithful::State::plaintext;
  if (name == "RCDATA state") return faithful::State::rcdata;
  if (name == "RAWTEXT state") return faithful::State::rawtext;
  if (name == "Script data state") return faithful::State::script_data;
  if (name == "CDATA section state") return faithful::State::cdata_section;
  return faithful::State::data;
}

std::string tokens(std::string_view input, faithful::State state, std::string_view last_start, bool pieces) {
  InStream in;
  std::vector<unsigned char> buf(kStreamBuffer);
  Trickle trickle{input};
  if (pieces) {
    in.buf = buf.data();
    in.buf_size = buf.size();
    in.cur = in.end = buf.data();
    in.drained = false;
    in.read = Trickle::read;
    in.source = &trickle;
  } else {
    in.cur = reinterpret_cast<const unsigned char*>(input.data());
    in.end = in.cur + input.size();
  }
  text::DecodedInput decoded(in, text::utf8_encoding(), 0, true);
  Recorder recorder;
  faithful::Tokenizer tokenizer(decoded, recorder);
  tokenizer.start_in(state, last_start);
  tokenizer.run();
  return recorder.json();
}

}  // namespace

int main() {
  std::string state, last, length;
  while (std::getline(std::cin, state) && std::getline(std::cin, last) && std::getline(std::cin, length)) {
    std::string input(std::stoul(length), '\0');
    std::cin.read(input.data(), static_cast<std::streamsize>(input.size()));
    faithful::State s = state_named(state);
    std::string whole = tokens(input, s, last, false);
    std::string pieces = tokens(input, s, last, true);
    if (whole == pieces)
      std::cout << whole << "\n";
    else
      std::cout << "pieces " << whole << " " << pieces << "\n";
  }
  return 0;
}
