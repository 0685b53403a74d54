# SPDX-License-Identifier: MIT
# Installation and the CMake package. After `cmake --install`, another project
# finds the library with
#
#   find_package(quib CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE quib::quib)
#
# or, without CMake, `pkg-config --cflags --libs quib`. The programs, their
# manual pages and their bash completion are the component "programs"; the
# library, its headers, the CMake package and quib.pc the component "dev".
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUIB_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/quib" CACHE STRING
    "Where the CMake package files are installed, relative to the prefix")

# The library already names include/ as its installed include folder; another
# header folder is added to its interface here.
set(quib_includes)
if(NOT CMAKE_INSTALL_INCLUDEDIR STREQUAL "include")
  set(quib_includes INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

# quib links its warning flags through $<BUILD_INTERFACE:...>, so the warning
# target stays out of the exported link interface.
install(TARGETS quib
  EXPORT quibTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  ${quib_includes})
install(TARGETS quibw32
  EXPORT quibTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
if(TARGET quib_batch)
  install(TARGETS quib_batch
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/quib/quib.h ${PROJECT_BINARY_DIR}/include/quib/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quib COMPONENT dev)

install(EXPORT quibTargets
  NAMESPACE quib::
  FILE quibTargets.cmake
  DESTINATION ${QUIB_INSTALL_CMAKEDIR} COMPONENT dev)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/quibConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quibConfig.cmake
  INSTALL_DESTINATION ${QUIB_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/quibConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/quibConfig.cmake
  ${PROJECT_BINARY_DIR}/quibConfigVersion.cmake
  DESTINATION ${QUIB_INSTALL_CMAKEDIR} COMPONENT dev)

# quib.pc finds the prefix from its own place, so that the same file serves
# every prefix the tree is installed or packaged under.
file(RELATIVE_PATH QUIB_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QUIB_PC_TO_PREFIX "${QUIB_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quib.pc.in ${PROJECT_BINARY_DIR}/quib.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Manual pages, compressed as man finds them and as Debian wants them.
set(quib_man_pages)
foreach(page quibw32 quib)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND quib_man_pages ${gz})
endforeach()
add_custom_target(quib_man_pages ALL DEPENDS ${quib_man_pages})
install(FILES ${quib_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

include(${CMAKE_CURRENT_LIST_DIR}/completion_dir.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/completion/quibw32 ${PROJECT_SOURCE_DIR}/completion/quib
  DESTINATION ${QUIB_INSTALL_BASHCOMPDIR} COMPONENT programs)
# Zsh and fish completion, in the folders that Debian's zsh and fish search
# for the completion of other packages.
set(QUIB_INSTALL_ZSHCOMPDIR share/zsh/vendor-completions CACHE STRING
    "Where the zsh completion files are installed, relative to the prefix")
set(QUIB_INSTALL_FISHCOMPDIR share/fish/vendor_completions.d CACHE STRING
    "Where the fish completion files are installed, relative to the prefix")
install(FILES ${PROJECT_SOURCE_DIR}/completion/_quibw32 ${PROJECT_SOURCE_DIR}/completion/_quib
  DESTINATION ${QUIB_INSTALL_ZSHCOMPDIR} COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/completion/quibw32.fish ${PROJECT_SOURCE_DIR}/completion/quib.fish
  DESTINATION ${QUIB_INSTALL_FISHCOMPDIR} COMPONENT programs)

# The copyright file and the changelog, where Debian wants them for each
# package.
# The changelog's template without its licence line, which a Debian
# changelog has no room for.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.in)
file(READ ${PROJECT_SOURCE_DIR}/packaging/changelog.in quib_changelog)
string(REGEX REPLACE "^# SPDX-License-Identifier:[^\n]*\n" "" quib_changelog "${quib_changelog}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog CONTENT "${quib_changelog}" @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(quib_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
foreach(doc programs=quib dev=libquib-dev)
  string(REPLACE "=" ";" doc ${doc})
  list(GET doc 0 component)
  list(GET doc 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
