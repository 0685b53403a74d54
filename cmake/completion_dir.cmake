# SPDX-License-Identifier: MIT
# QUIB_INSTALL_BASHCOMPDIR: bash completion goes where bash-completion looks
# for it, taken relative to its prefix and put under ours.
include_guard(GLOBAL)
set(quib_completions share/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(quib_bc_dir bash-completion completionsdir)
  pkg_get_variable(quib_bc_prefix bash-completion prefix)
  if(quib_bc_dir AND quib_bc_prefix AND quib_bc_dir MATCHES "^${quib_bc_prefix}/(.+)$")
    set(quib_completions ${CMAKE_MATCH_1})
  endif()
endif()
set(QUIB_INSTALL_BASHCOMPDIR ${quib_completions} CACHE STRING
    "Where the bash completion files are installed, relative to the prefix")
