// SPDX-License-Identifier: MIT
// The public functions of quib/quib.h: the one place where a conversion's
// mode is chosen, on the streams of each kind of input and output.
#include "faithful/convert.h"

#include <cctype>
#include <optional>
#include <string>

#include "core/run.h"
#include "exact/run.h"
#include "quib/quib.h"
#include "text/encoding.h"

namespace quib {

namespace {

// One conversion in the mode that the options say, and the charset its
// reader chose (none in the exact mode, which decodes nothing).
struct ModeRun {
  // Both modes are built for each conversion, but only one is run. The flag that picks it is read
  // back from faithful.options by both methods below, so the run and the charset report agree.
  exact::ExactRun exact;
  faithful::FaithfulRun faithful;

  ModeRun(Format from, Format to, const Options& options)
      : exact{from, to, options.font_sizes}, faithful{from, to, options, {}} {}

  Run run() { return faithful.options.exact ? exact.run() : faithful.run(); }
  // Meant to be called after the run: the charset starts empty, and a call made before it would
  // report that empty value.
  Charset reported() const { return faithful.options.exact ? Charset{} : faithful.charset; }
};

StreamResult refused(const char* why) {
  StreamResult r;
  r.refused = why;
  return r;
}

}  // namespace

// Only the part after the last dot counts, in either case: "a.tar.HTML" gives html. A dot before
// the last slash belongs to a directory, so "a.b/c" (dot at 1, slash at 3) has no extension and
// gives nullopt.
std::optional<Format> format_from_name(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which bytes above 127 become where char is signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "rtf") return Format::rtf;
  if (ext == "html" || ext == "htm" || ext == "xhtml") return Format::html;
  if (ext == "txt" || ext == "text") return Format::text;
  if (ext == "md" || ext == "markdown") return Format::markdown;
  return std::nullopt;
}

// With complete false, nullopt means that the bytes so far fit more than one answer and more are
// needed. With complete true there is always an answer, and text is the fallback.
std::optional<Format> format_from_bytes(std::string_view s, bool complete) {
  constexpr std::string_view kRtfMark = "{\\rtf";
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (s.starts_with(kByteOrderMark)) {
    // A partial mark such as EF BB must wait for more bytes, and so must empty input, since the
    // empty string is a prefix of every string.
    s.remove_prefix(kByteOrderMark.size());
  } else if (!complete && kByteOrderMark.starts_with(s)) {
    return std::nullopt;
  }
  std::size_t first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return complete ? std::optional(Format::text) : std::nullopt;
  s.remove_prefix(first);
  if (s[0] == '<') return Format::html;
  if (s.starts_with(kRtfMark)) return Format::rtf;
  // Input that stops at "{\r" could still become RTF, so it stays undecided, while "{a" is text at
  // once.
  if (!complete && kRtfMark.starts_with(s)) return std::nullopt;
  return Format::text;
}

bool charset_known(std::string_view label) { return text::encoding_for_label(label) != nullptr; }

// Returns null when the conversion can go ahead. The reasons are string literals, so the pointer
// stays valid after the call.
const char* refusal(Format from, Format to, const Options& options) {
  // An enum can hold a value outside its named ones after a cast. The range test relies on
  // markdown having the highest value.
  if (static_cast<std::uint8_t>(from) > static_cast<std::uint8_t>(Format::markdown) ||
      static_cast<std::uint8_t>(to) > static_cast<std::uint8_t>(Format::markdown))
    return "no such format";
  if (from == Format::markdown) return "Markdown is written, not read: read a Markdown file as text";
  if (to == Format::markdown && options.exact) return "the exact mode writes RTF, HTML and text, not Markdown";
  return nullptr;
}

// A refused conversion gives an empty string, just as an empty result would; refusal() tells the
// two apart.
std::string convert(std::string_view input, Format from, Format to, const Options& options, Charset& charset) {
  if (refusal(from, to, options) != nullptr) {
    charset = {};
    return {};
  }
  ModeRun r(from, to, options);
  std::string out = run_in_memory(input, from, r.run());
  charset = r.reported();
  return out;
}

std::string convert(std::string_view input, Format from, Format to, const Options& options) {
  Charset ignored;
  return convert(input, from, to, options, ignored);
}

// A refusal returns true with written at 0, so false comes only from run_into.
bool convert_into(std::string_view input, Format from, Format to, const Options& options, OutBuffer& buf,
                  std::size_t& written, Charset& charset) {
  if (refusal(from, to, options) != nullptr) {
    written = 0;
    charset = {};
    return true;
  }
  ModeRun r(from, to, options);
  bool ok = run_into(input, buf, written, r.run());
  charset = r.reported();
  return ok;
}

bool convert_into(std::string_view input, Format from, Format to, const Options& options, OutBuffer& buf,
                  std::size_t& written) {
  Charset ignored;
  return convert_into(input, from, to, options, buf, written, ignored);
}

// A refusal returns before either stream is touched.
StreamResult convert(Source in, Sink out, Format from, Format to, const Options& options) {
  if (const char* why = refusal(from, to, options)) return refused(why);
  ModeRun r(from, to, options);
  StreamResult result = run_on_streams(in, out, r.run());
  result.charset = r.reported();
  return result;
}

StreamResult convert(std::FILE* in, std::FILE* out, Format from, Format to, const Options& options) {
  if (const char* why = refusal(from, to, options)) return refused(why);
  ModeRun r(from, to, options);
  StreamResult result = run_on_files(in, out, r.run());
  // Set after the run, when the reader has made its choice.
  result.charset = r.reported();
  return result;
}

}  // namespace quib
