# SPDX-License-Identifier: MIT
# The source files of the libraries, each list written once. CMakeLists.txt
# builds the libraries from them, src/wasm/CMakeLists.txt the WebAssembly
# modules, and setup.py the Python extension, which reads this file with a
# parser of its own: keep to `set(NAME` on a line, then one path a line
# (relative to the top of the tree) and `)`, with comments on lines of their
# own.

# The exact mode: the shared core (streams, the stream set-ups of a run) and
# the frozen exact wing (quib_exact, which quibw32 links alone).
set(QUIB_EXACT_SOURCES
  src/core/io.cpp
  src/core/run.cpp
  src/exact/pairings.cpp
  src/exact/exact.cpp
)

# The faithful wing over the text floor, and the public functions that
# choose the mode (include/quib/quib.h): with the exact mode, libquib. Its
# generated tables come from cmake/faithful_tables.cmake.
set(QUIB_FAITHFUL_SOURCES
  src/api/convert.cpp
  src/faithful/convert.cpp
  src/faithful/readers/html_reader.cpp
  src/faithful/readers/html_tokenizer.cpp
  src/faithful/readers/html_tree.cpp
  src/faithful/readers/rtf_reader.cpp
  src/faithful/readers/text_reader.cpp
  src/faithful/writers/html_writer.cpp
  src/faithful/writers/markdown_writer.cpp
  src/faithful/writers/rtf_writer.cpp
  src/faithful/writers/text_writer.cpp
  src/text/codepage.cpp
  src/text/decoded_input.cpp
  src/text/encoding.cpp
  src/text/entities.cpp
  src/text/sniff.cpp
)

# The host layer that the programs and bindings share (src/host/).
set(QUIB_HOST_SOURCES
  src/host/host.cpp
  src/host/output_file.cpp
)

# quib, the program for many files, as a library: its main (src/batch/main.cpp)
# and the Python package's command line run it.
set(QUIB_BATCH_SOURCES
  src/batch/batch.cpp
  src/batch/convert_file.cpp
  src/batch/options.cpp
  src/batch/report.cpp
  src/batch/work_list.cpp
)

# quib_testing: what the tests and the fuzz target reach into the library by.
set(QUIB_TESTING_SOURCES
  src/testing/reference_readers.cpp
)
