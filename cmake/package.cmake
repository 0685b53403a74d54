# SPDX-License-Identifier: MIT
# Debian packages of the install rules, one per component (`make deb`):
#
#   quib          the programs quib and quibw32, their manual pages and bash
#                 completion
#   libquib-dev   <quib/quib.h>, libquib.a, the CMake package and quib.pc
#
# cpack -G DEB in the build folder writes them into its packages/ folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quib)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "quib maintainers <maintainers@users.noreply.c-seed-a6656d04.example>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL programs dev)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME quib)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION text)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
    "convert documents between RTF, HTML and plain text
quib converts documents, one file or whole folders in parallel,
faithfully: it writes each document's own text, decoded from its
charset (RTF code pages, HTML character references, UTF-16, a legacy
charset detected), with its paragraphs and its bold, italic and
underlined runs, as UTF-8 text, an HTML5 document or RTF. quibw32, the
older converter of one document with a fixed command line, writes a
frozen legacy output byte for byte, as quib does with --exact. Both
stream, in the same small memory whatever the size of a document.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquib-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The CMake package also names the program quibw32.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "quib (= ${PROJECT_VERSION}), libuchardet-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "document conversion between RTF, HTML and plain text (static library)
The C++ library <quib/quib.h> converts a document held in memory or
streams between files, faithfully by default or in the exact mode
(Options::exact), as the programs in the package quib do; it links
uchardet for charset detection. This
package holds the header, the static library libquib.a (built
position-independent, so that it links into shared objects too), the
CMake package (find_package(quib)) and the pkg-config file quib.pc.")

include(CPack)
