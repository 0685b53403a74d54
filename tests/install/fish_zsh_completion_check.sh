#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fish completion of quib and quibw32, run through fish: what each partial
# command line offers; and the zsh completion files, read by zsh.
#
#   bash fish_zsh_completion_check.sh COMPLETION_DIR
set -uo pipefail
dir=$(cd "$1" && pwd)
for shell in fish zsh; do
  command -v "$shell" > /dev/null || { echo "FAIL: $shell is not installed"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir notes && touch a.rtf a.html

status=0
offers() {
  local expected=$1 line=$2 got
  got=$(fish --no-config -c "source '$dir/quib.fish'; source '$dir/quibw32.fish'; complete -C '$line'" \
    | cut -f1 | sort | tr '\n' ' ')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: fish: '$line' offers '$got', not '$expected'"
    status=1
  fi
}
offers '--to ' 'quib --t'
offers 'html markdown rtf text ' 'quib -t '
offers 'html ' 'quib --from h'
offers 'notes/ ' 'quib -d n'
offers 'a.html a.rtf ' 'quib a.'
offers '--out-dir --output ' 'quib --out'
offers '-Fh -Fr -Ft -f ' 'quibw32 -F'
offers '-Oh -Or -Ot -o ' 'quibw32 -O'
offers 'a.html a.rtf notes/ ' 'quibw32 -f '
offers 'a.html a.rtf ' 'quibw32 a'

for file in _quib _quibw32; do
  zsh -n "$dir/$file" || { echo "FAIL: zsh cannot read $file"; status=1; }
  head -n 1 "$dir/$file" | grep -qx "#compdef ${file#_}" || { echo "FAIL: $file does not begin with #compdef"; status=1; }
done
exit $status
