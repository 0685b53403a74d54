# SPDX-License-Identifier: MIT
# cmake -P driver for the install test. It installs the build tree into a
# scratch prefix, builds the consumer project against the installed package,
# and checks that the consumer's in-memory conversion writes the same bytes
# as the installed program writes into its output file.
#
# Variables: BUILD_DIR, CONFIG, SCRATCH, CONSUMER_SOURCE, EXAMPLES_DIR,
# CORPUS_DIR (may be missing), GENERATOR, MAKE_PROGRAM, CXX_COMPILER,
# CXX_FLAGS, LINKER_FLAGS, WERROR, and the install folders BINDIR, LIBDIR,
# INCLUDEDIR, MANDIR, CMAKEDIR, BASHCOMPDIR relative to the prefix.
cmake_minimum_required(VERSION 3.20)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()

set(prefix "${SCRATCH}/prefix")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/out")

# Install.
set(config_args)
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

foreach(installed
    "${BINDIR}/quibw32"
    "${BINDIR}/quib"
    "${INCLUDEDIR}/quib/quib.h"
    "${INCLUDEDIR}/quib/version.h"
    "${LIBDIR}/libquib.a"
    "${LIBDIR}/pkgconfig/quib.pc"
    "${CMAKEDIR}/quibConfig.cmake"
    "${CMAKEDIR}/quibConfigVersion.cmake"
    "${CMAKEDIR}/quibTargets.cmake"
    "${MANDIR}/man1/quibw32.1.gz"
    "${MANDIR}/man1/quib.1.gz"
    "${BASHCOMPDIR}/quibw32"
    "${BASHCOMPDIR}/quib")
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# Configure and build the consumer against the prefix alone.
set(consumer_build "${SCRATCH}/consumer-build")
set(generator_args -G "${GENERATOR}")
if(MAKE_PROGRAM)
  list(APPEND generator_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
run("configuring the consumer" "${CMAKE_COMMAND}" -S "${CONSUMER_SOURCE}" -B "${consumer_build}"
    ${generator_args}
    "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    "-DCMAKE_BUILD_TYPE=${CONFIG}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    "-DCONSUMER_WERROR=${WERROR}")
file(STRINGS "${consumer_build}/CMakeCache.txt" found REGEX "^quib_DIR:")
string(REGEX REPLACE "^[^=]*=" "" found "${found}")
file(REAL_PATH "${found}" found)
file(REAL_PATH "${prefix}/${CMAKEDIR}" expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "the consumer found quib in ${found}, not in ${expected}")
endif()
run("building the consumer" "${CMAKE_COMMAND}" --build "${consumer_build}" ${config_args})

# The same consumer through quib.pc of the prefix, as the README shows it.
find_program(pkg_config pkg-config REQUIRED)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig"
    "${pkg_config}" --cflags --libs quib
  RESULT_VARIABLE rc OUTPUT_VARIABLE pc_flags ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs quib with the prefix's quib.pc (${rc}):\n${errors}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
run("building the consumer with pkg-config" "${CXX_COMPILER}" -std=c++20 ${cxx_flags}
    -o "${SCRATCH}/quib_consumer_pc" "${CONSUMER_SOURCE}/main.cpp" ${pc_flags})
run("the consumer built with pkg-config" "${SCRATCH}/quib_consumer_pc" t h "${EXAMPLES_DIR}/sample.txt")

set(consumer "${consumer_build}/quib_consumer")
if(NOT EXISTS "${consumer}")
  set(consumer "${consumer_build}/${CONFIG}/quib_consumer")
endif()
set(program "${prefix}/${BINDIR}/quibw32")

# Documents, each with the letter of its format: the examples, and the
# largest document of each kind in the corpus, which takes both stream
# buffers through many refills and spills.
set(documents "${EXAMPLES_DIR}/sample.rtf=r" "${EXAMPLES_DIR}/sample.html=h" "${EXAMPLES_DIR}/sample.txt=t")
foreach(kind rtf=r html=h txt=t)
  string(REPLACE "=" ";" kind "${kind}")
  list(GET kind 0 ext)
  list(GET kind 1 letter)
  file(GLOB candidates "${CORPUS_DIR}/${ext}/*.${ext}")
  list(SORT candidates)
  set(largest "")
  set(largest_size -1)
  foreach(candidate IN LISTS candidates)
    file(SIZE "${candidate}" size)
    if(size GREATER largest_size)
      set(largest "${candidate}")
      set(largest_size ${size})
    endif()
  endforeach()
  if(largest)
    list(APPEND documents "${largest}=${letter}")
  endif()
endforeach()

set(count 0)
foreach(entry IN LISTS documents)
  string(REGEX MATCH "^(.*)=([rht])$" _ "${entry}")
  set(document "${CMAKE_MATCH_1}")
  set(from "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${document}")
    message(FATAL_ERROR "missing document ${document}")
  endif()
  get_filename_component(name "${document}" NAME)
  set(option_sets "-")
  if(from STREQUAL "r")
    list(APPEND option_sets "-s")
  endif()
  foreach(options IN LISTS option_sets)
    set(extra)
    set(tag "")
    if(NOT options STREQUAL "-")
      set(extra "${options}")
      set(tag "${options}")
    endif()
    foreach(to r h t)
      set(base "${SCRATCH}/out/${name}${tag}.${from}${to}")
      # The output name has no extension the program knows; -O decides.
      execute_process(COMMAND "${program}" ${extra} "-F${from}" "${document}" "-O${to}" -o "${base}.program"
        RESULT_VARIABLE rc OUTPUT_VARIABLE messages ERROR_VARIABLE errors)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "quibw32 ${extra} -F${from} ${document} -O${to} exited ${rc}:\n${messages}${errors}")
      endif()
      execute_process(COMMAND "${consumer}" ${extra} ${from} ${to} "${document}"
        RESULT_VARIABLE rc OUTPUT_FILE "${base}.library" ERROR_VARIABLE errors)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "quib_consumer ${extra} ${from} ${to} ${document} exited ${rc}:\n${errors}")
      endif()
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${base}.program" "${base}.library"
        RESULT_VARIABLE differ)
      if(NOT differ EQUAL 0)
        file(SIZE "${base}.program" program_size)
        file(SIZE "${base}.library" library_size)
        message(FATAL_ERROR "${name} ${extra} ${from} to ${to}: the installed program wrote ${program_size} bytes "
                            "(${base}.program), the library ${library_size} (${base}.library)")
      endif()
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()
endforeach()
message(STATUS "${count} conversions agree between the installed program and the installed library")
