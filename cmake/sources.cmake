# SPDX-License-Identifier: MIT
# The source files of the libraries, each list written once. CMakeLists.txt
# builds the libraries from them, src/wasm/CMakeLists.txt the WebAssembly
# modules, and setup.py the Python extension, which reads this file with a
# parser of its own: keep to `set(NAME` on a line, then one path a line
# (relative to the top of the tree) and `)`, with comments on lines of their
# own.

# The exact mode: the core, the exact readers and writers and the streams of a
# run (quib_exact, which quibw32 links alone).
set(QUIB_LIBRARY_SOURCES
  src/core/io.cpp
  src/convert/pairings.cpp
  src/convert/convert.cpp
)

# The faithful mode's readers and writers over the text floor, the
# composition of both modes and convert() (include/quib/quib.h): with the
# exact mode, libquib. Its generated tables come from
# cmake/faithful_tables.cmake.
set(QUIB_FAITHFUL_SOURCES
  src/convert/faithful.cpp
  src/convert/public.cpp
  src/text/codepage.cpp
  src/text/decoded_input.cpp
  src/text/encoding.cpp
  src/text/entities.cpp
  src/text/sniff.cpp
  src/readers/faithful/html_reader.cpp
  src/readers/faithful/html_tokenizer.cpp
  src/readers/faithful/html_tree.cpp
  src/readers/faithful/rtf_reader.cpp
  src/readers/faithful/text_reader.cpp
  src/writers/faithful/html_writer.cpp
  src/writers/faithful/rtf_writer.cpp
  src/writers/faithful/text_writer.cpp
)

# The host layer that the programs and bindings share (src/host/).
set(QUIB_HOST_SOURCES
  src/host/host.cpp
  src/host/output_file.cpp
)

# quib_testing: what the tests and the fuzz target reach into the library by.
set(QUIB_TESTING_SOURCES
  src/testing/reference_readers.cpp
)
