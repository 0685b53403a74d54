// SPDX-License-Identifier: MIT
// The exact mode's entry points (quib/exact.h), on the streams of core/run.h.
#include "quib/exact.h"

#include "exact/run.h"

namespace quib {

namespace exact {

// The record lives on this stack frame, so no formatting state carries over from one conversion to
// the next.
void convert_streams(InStream& in, OutStream& out, ReadFn read, bool font_sizes) {
  ConvState st;
  st.font_sizes = font_sizes;
  st.column = 0;
  st.in = &in;
  st.out = &out;
  in.stop_with = &out;
  // With a null `read` no input is consumed, and the call ends normally after the spill below.
  if (read != nullptr) read(st);
  out.spill();
}

// `context` must point to an ExactRun that is still alive, since its formats are read only here,
// once the streams are ready.
void ExactRun::go(void* context, InStream& in, OutStream& out) {
  const auto* r = static_cast<const ExactRun*>(context);
  convert_streams(in, out, reader_for(r->from, r->to), r->font_sizes);
}

}  // namespace exact

std::string convert_exact(std::string_view input, Format from, Format to, bool font_sizes) {
  // `r` stays a local until the run returns, because a Run holds just a bare context pointer.
  exact::ExactRun r{from, to, font_sizes};
  return run_in_memory(input, from, r.run());
}

StreamResult convert_exact(Source in, Sink out, Format from, Format to, bool font_sizes) {
  exact::ExactRun r{from, to, font_sizes};
  return run_on_streams(in, out, r.run());
}

StreamResult convert_exact(std::FILE* in, std::FILE* out, Format from, Format to, bool font_sizes) {
  exact::ExactRun r{from, to, font_sizes};
  return run_on_files(in, out, r.run());
}

}  // namespace quib
