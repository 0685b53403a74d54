# SPDX-License-Identifier: MIT
# The faithful mode's tables, generated at build time by the generators in
# the tree (src/text/gen/, src/faithful/readers/gen/); setup.py runs the same
# generators for the Python extension.
#
# quib_faithful_tables(DIR VAR): rules that write the tables' sources into
# DIR, whose paths go into VAR, and the target quib_generated_tables that
# runs them. Every library built from the tables depends on that target: two
# libraries that ran the same rules by themselves could run them at once, in
# a parallel build, and write the same files together.
function(quib_faithful_tables dir var)
  set(src ${PROJECT_SOURCE_DIR})
  set(tables)
  foreach(pair "src/text/gen/gen_codepages.py;codepage_tables.cpp;the code page tables"
               "src/text/gen/gen_entities.py;entity_table.cpp;the HTML entity table"
               "src/faithful/readers/gen/gen_rtf_languages.py;rtf_languages.cpp;the RTF language table"
               "src/text/gen/gen_widths.py;column_widths.cpp;the table of character widths"
               "src/faithful/readers/gen/gen_rtf_dingbats.py;rtf_dingbats.cpp;the symbol font tables")
    list(GET pair 0 generator)
    list(GET pair 1 name)
    list(GET pair 2 what)
    add_custom_command(
      OUTPUT ${dir}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND Python3::Interpreter ${src}/${generator} ${dir}/${name}
      DEPENDS ${src}/${generator} ${src}/src/text/gen/labels-to-names.json
              ${src}/src/faithful/readers/gen/dingbats.json
      COMMENT "Generating ${what}"
      VERBATIM)
    list(APPEND tables ${dir}/${name})
  endforeach()
  add_custom_target(quib_generated_tables DEPENDS ${tables})
  set(${var} ${tables} PARENT_SCOPE)
endfunction()
