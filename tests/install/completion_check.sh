#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bash completion of quib and quibw32, run through bash-completion: what each
# partial command line offers.
#
#   bash completion_check.sh COMPLETION_DIR
set -uo pipefail
lib=$(pkg-config --variable=completionsdir bash-completion 2>/dev/null)/../bash_completion
[ -f "$lib" ] || lib=/usr/share/bash-completion/bash_completion
[ -f "$lib" ] || { echo "FAIL: bash-completion is not installed"; exit 1; }
# shellcheck disable=SC1090
source "$lib"
source "$1/quib"
source "$1/quibw32"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir notes && touch a.rtf a.html

status=0
offers() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "_$1"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $* offers '$got', not '$expected'"
    status=1
  fi
}
offers '--to ' quib --t
offers 'html markdown rtf text ' quib -t ''
offers 'html ' quib --from h
offers 'notes ' quib -d n
offers 'a.html a.rtf ' quib a.
offers '--out-dir --output ' quib --out
offers '-Fh -Fr -Ft ' quibw32 -F
offers '-Oh -Or -Ot ' quibw32 -O
offers '-? -Fh -Fr -Ft -Oh -Or -Ot -f -o -s ' quibw32 -
offers 'a.html a.rtf ' quibw32 -f a.
exit $status
