// One conversion between two streams, as the public functions and the program
// run it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/conv_state.h"
#include "quib/quib.h"

namespace quib {

// Runs the reader for `from` into the writer for `to`, then hands the last
// buffered output to the destination. `in` and `out` come with their buffers
// and their source and destination set. With `fast_loops` false the readers
// run their token loops alone (see `run_reader`).
void convert_streams(InStream& in, OutStream& out, std::int16_t from, std::int16_t to, bool font_sensitive,
                     bool fast_loops = kFastLoops);

// A conversion of either mode between two streams that come ready with their
// buffers: it reads `in` to its end and leaves the last output in `out`'s
// buffer or spilt.
struct Run {
  void (*fn)(void* context, InStream& in, OutStream& out);
  void* context;
};

// The streams of the public functions around a run: a document in memory
// into a string; a Source into a Sink through two buffers of kFileBuffer
// (or of kStreamBuffer on the stack, where the heap has none); a FILE* into
// another, flushed. The results tell whether every read and write succeeded.
std::string run_in_memory(std::string_view input, const Run& run);
StreamResult run_on_streams(Source in, Sink out, const Run& run);
StreamResult run_on_files(std::FILE* in, std::FILE* out, const Run& run);

// The exact mode alone, with the bytes of quibw32: what the program runs, so
// that it needs nothing of the faithful mode.
std::string convert_exact(std::string_view input, Format from, Format to, bool font_sensitive);
StreamResult convert_exact(Source in, Sink out, Format from, Format to, bool font_sensitive);
StreamResult convert_exact(std::FILE* in, std::FILE* out, Format from, Format to, bool font_sensitive);

}  // namespace quib
