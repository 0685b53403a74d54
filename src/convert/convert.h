// One conversion between two streams, as the public functions and the program
// run it.
#pragma once

#include <cstddef>
#include <cstdint>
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
// it when the output reaches its end. Sets `written` to the bytes of output
// at the front of `buf`; returns false when `buf` could not grow.
bool convert_into(std::string_view input, Format from, Format to, const Options& options, OutBuffer& buf,
                  std::size_t& written);

}  // namespace quib
