// SPDX-License-Identifier: MIT
// One conversion between two streams, as the public functions and the program
// run it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "convert/pairings.h"
#include "core/conv_state.h"
#include "quib/quib.h"

namespace quib {

// Runs `read` (a reader compiled against a writer, `reader_for`; null does
// nothing), then hands the last buffered output to the destination. `in` and
// `out` come with their buffers and their source and destination set.
void convert_streams(InStream& in, OutStream& out, ReadFn read, bool font_sizes);

// Memory that a conversion writes its output into directly: `size` bytes at
// `data`. `grow` makes it at least `needed` bytes long, keeping the first
// `kept`, and sets `data` and `size` anew; false when no memory is to be had
// (it may also throw std::bad_alloc, which then leaves the conversion).
struct OutBuffer {
  char* data = nullptr;
  std::size_t size = 0;
  bool (*grow)(OutBuffer&, std::size_t kept, std::size_t needed) = nullptr;
  void* owner = nullptr;
};

// The room to give the output of a document of `input_size` bytes in format
// `from` at the start: most conversions fit, the rest grow a few times.
std::size_t output_room(std::size_t input_size, Format from);

// The room that `buf` holds at any time past the output: at least one
// stream buffer, which the writers' largest pieces fit.
constexpr std::size_t kOutputSlack = kStreamBuffer;

// Converts `input` into `buf`, which holds at least kOutputSlack bytes, growing
// it when the output reaches its end, in the mode that `options` say. Sets
// `written` to the bytes of output at the front of `buf` and `charset` to
// what the input was read in; returns false when `buf` could not grow.
bool convert_into(std::string_view input, Format from, Format to, const Options& options, OutBuffer& buf,
                  std::size_t& written);
bool convert_into(std::string_view input, Format from, Format to, const Options& options, OutBuffer& buf,
                  std::size_t& written, Charset& charset);

// A conversion of either mode between two streams that come ready with their
// buffers: it reads `in` to its end and leaves the last output in `out`'s
// buffer or spilt.
struct Run {
  void (*fn)(void* context, InStream& in, OutStream& out);
  void* context;
};

// The streams of the public functions around a run: a document in memory
// into `buf` in place (as convert_into); a document in memory into a string
// (a small one through a buffer on the stack, a larger one in place, into
// room reserved by output_room for `from`); a Source into a Sink through two
// buffers of kFileBuffer (or of kStreamBuffer on the stack, where the heap
// has none); a FILE* into another, flushed. The results tell whether every
// read and write succeeded.
bool run_into(std::string_view input, OutBuffer& buf, std::size_t& written, const Run& run);
std::string run_in_memory(std::string_view input, Format from, const Run& run);
StreamResult run_on_streams(Source in, Sink out, const Run& run);
StreamResult run_on_files(std::FILE* in, std::FILE* out, const Run& run);

// The exact mode alone, with the bytes of quibw32: what the program runs, so
// that it needs nothing of the faithful mode.
std::string convert_exact(std::string_view input, Format from, Format to, bool font_sizes);
StreamResult convert_exact(Source in, Sink out, Format from, Format to, bool font_sizes);
StreamResult convert_exact(std::FILE* in, std::FILE* out, Format from, Format to, bool font_sizes);

}  // namespace quib
