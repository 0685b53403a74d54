// SPDX-License-Identifier: MIT
// The public convert functions: the mode that the options say, on the
// streams of each kind of input and output.
#include "convert/convert.h"
#include "convert/faithful.h"
#include "quib/quib.h"
#include "text/encoding.h"

namespace quib {

namespace {

// One conversion of either mode, and the charset its reader chose.
struct ModeRun {
  Format from;
  Format to;
  // A reference, not a copy: the caller's options must outlive the run, which ends before the
  // function that made this record returns.
  const Options& options;
  // Written only by the faithful path of go; an exact run leaves it as it was initialised.
  text::CharsetChoice charset;

  static void go(void* context, InStream& in, OutStream& out) {
    auto* r = static_cast<ModeRun*>(context);
    if (r->options.exact) {
      convert_streams(in, out, reader_for(r->from, r->to), r->options.font_sizes);
    } else {
      convert_faithful(in, out, r->from, r->to, r->options, r->charset);
    }
  }

  // The Run carries a pointer to this object, so the object must stay alive and in place until the
  // run is over.
  Run run() { return Run{go, this}; }

  // Meaningful only after the run, since the reader settles the charset while it reads. An exact
  // run reports a default Charset.
  Charset reported() const {
    Charset c;
    if (options.exact) return c;
    c.name = charset.name;
    c.source = static_cast<CharsetSource>(charset.source);
    return c;
  }
};

// reported casts one enumeration to the other by number, so a renumbering that moves either of
// these values apart stops the build.
static_assert(static_cast<int>(text::CharsetSource::given) == static_cast<int>(CharsetSource::given));
static_assert(static_cast<int>(text::CharsetSource::fallback) == static_cast<int>(CharsetSource::fallback));

}  // namespace

bool charset_known(std::string_view label) { return text::encoding_for_label(label) != nullptr; }

std::string convert(std::string_view input, Format from, Format to, const Options& options, Charset& charset) {
  ModeRun r{from, to, options, {}};
  std::string out = run_in_memory(input, from, r.run());
  charset = r.reported();
  return out;
}

bool convert_into(std::string_view input, Format from, Format to, const Options& options, OutBuffer& buf,
                  std::size_t& written, Charset& charset) {
  ModeRun r{from, to, options, {}};
  bool ok = run_into(input, buf, written, r.run());
  // Set whether or not the buffer could grow, so a false return still comes with a charset.
  charset = r.reported();
  return ok;
}

bool convert_into(std::string_view input, Format from, Format to, const Options& options, OutBuffer& buf,
                  std::size_t& written) {
  Charset ignored;
  return convert_into(input, from, to, options, buf, written, ignored);
}

std::string convert(std::string_view input, Format from, Format to, const Options& options) {
  Charset ignored;
  return convert(input, from, to, options, ignored);
}

StreamResult convert(Source in, Sink out, Format from, Format to, const Options& options) {
  ModeRun r{from, to, options, {}};
  StreamResult result = run_on_streams(in, out, r.run());
  // run_on_streams knows nothing of modes and fills in only the read and write results; the
  // charset is added here.
  result.charset = r.reported();
  return result;
}

StreamResult convert(std::FILE* in, std::FILE* out, Format from, Format to, const Options& options) {
  ModeRun r{from, to, options, {}};
  StreamResult result = run_on_files(in, out, r.run());
  result.charset = r.reported();
  return result;
}

}  // namespace quib
