#!/usr/bin/env bash
# The folders' includes point one way: textops <- fileio <- compiler <- app
# <- fabcfg. A file may include its own folder's headers and those of the
# folders below it, never one above.
#   layering.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2
declare -A below=(
  [textops]="textops"
  [fileio]="fileio textops"
  [compiler]="compiler fileio textops"
  [app]="app compiler fileio textops"
  [fabcfg]="fabcfg app compiler fileio textops"
)
failed=0
for folder in "${!below[@]}"; do
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    case " ${below[$folder]} " in
      *" $target "*) ;;
      *)
        echo "FAIL: $file:$line includes $target/ from above $folder/"
        failed=1
        ;;
    esac
  done < <(grep -Hn '^#include "[a-z]*/' "$folder"/*.h "$folder"/*.cc 2>/dev/null)
done
[[ $failed == 0 ]] && echo "every include points down or sideways"
exit $failed
