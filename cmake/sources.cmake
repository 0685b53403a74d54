# The source files of the libraries, each list written once. CMakeLists.txt
# builds the libraries from them, src/wasm/CMakeLists.txt the WebAssembly
# modules, and setup.py the Python extension, which reads this file with a
# parser of its own: keep to `set(NAME` on a line, then one path a line
# (relative to the top of the tree) and `)`, with comments on lines of their
# own.

# libquib: the core, the exact readers and writers, the composition and
# convert() (include/quib/quib.h).
set(QUIB_LIBRARY_SOURCES
  src/core/io.cpp
  src/convert/pairings.cpp
  src/convert/convert.cpp
)

# The faithful mode's readers and writers over the text floor (quib_faithful).
set(QUIB_FAITHFUL_SOURCES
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
