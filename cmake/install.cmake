# Installation and the CMake package. After `cmake --install`, another project
# finds the library with
#
#   find_package(quib CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE quib::quib)
#
# The package holds the static library, its one public header, the program
# and its manual page.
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
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ${quib_includes})
install(TARGETS quibw32
  EXPORT quibTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/include/quib/quib.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quib)

install(EXPORT quibTargets
  NAMESPACE quib::
  FILE quibTargets.cmake
  DESTINATION ${QUIB_INSTALL_CMAKEDIR})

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
  DESTINATION ${QUIB_INSTALL_CMAKEDIR})

install(FILES ${PROJECT_SOURCE_DIR}/man/quibw32.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
