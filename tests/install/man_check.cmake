# SPDX-License-Identifier: MIT
# cmake -P check of the manual page: groff renders it with every warning
# enabled and says nothing, man shows it, and its title line carries the
# version of the program. Variables: GROFF, MAN, PAGE, VERSION, SECTIONS (the
# sections the page shows).
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND "${GROFF}" -man -ww -Tutf8 "${PAGE}"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -Tutf8 ${PAGE} (status ${rc}):\n${warnings}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 "${MAN}" -P cat -l "${PAGE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE shown ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "man -l ${PAGE} (status ${rc}):\n${errors}")
endif()
foreach(section IN LISTS SECTIONS)
  string(FIND "${shown}" "\n${section}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "man -l ${PAGE} shows no section ${section}")
  endif()
endforeach()

file(STRINGS "${PAGE}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"quib ${VERSION}\"")
  message(FATAL_ERROR "the title line of ${PAGE} does not name version ${VERSION}: ${title}")
endif()
