// SPDX-License-Identifier: MIT
// The streams around one conversion: a document in memory, a caller's
// buffer, a Source and a Sink, two FILE*. Both modes run on them; what a
// mode does between its two streams is a Run.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/io.h"
#include "quib/quib.h"

namespace quib {

static_assert(kOutputSlack == kStreamBuffer, "the room past the output is one stream buffer");

// A conversion between two streams that come ready with their buffers: it
// reads `in` to its end and leaves the last output in `out`'s buffer or
// spilt.
struct Run {
  void (*fn)(void* context, InStream& in, OutStream& out);
  void* context;
};

// The streams around a run: a document in memory into `buf` in place (as
// convert_into); a document in memory into a string (a small one through a
// buffer on the stack, a larger one in place, into room reserved by
// output_room for `from`); a Source into a Sink through two buffers of
// kFileBuffer (or of kStreamBuffer on the stack, where the heap has none); a
// FILE* into another, flushed. The results tell whether every read and write
// succeeded.
bool run_into(std::string_view input, OutBuffer& buf, std::size_t& written, const Run& run);
std::string run_in_memory(std::string_view input, Format from, const Run& run);
StreamResult run_on_streams(Source in, Sink out, const Run& run);
StreamResult run_on_files(std::FILE* in, std::FILE* out, const Run& run);

}  // namespace quib
