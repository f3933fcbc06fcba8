#!/bin/bash
# The layers of the source tree: the files of each folder include only the folders of the
# libraries below theirs, and the logic below the windows includes no Qt (tavrino-cli links none).
set -u
src=${1:?usage: tst_layers.sh SOURCE_DIR}
cd "$src" || exit 1

# folder: the folders its files may include (its own always), then whether it may use Qt.
declare -A uses=(
  [clock]="joblog"
  [joblog]="clock"
  [recovery]="joblog clock"
  [clock/away]="clock"
  [settings]="joblog"
  [joblog/printlayout]="joblog clock"
  [remote]=""
  [remote/client]="remote system"
  [cli/report]="joblog clock system"
  [cli]="joblog clock recovery remote remote/client cli/report system"
  [system]=""
)
declare -A qt=([joblog/printlayout]=yes)

status=0
for folder in "${!uses[@]}"; do
  allowed=" $folder ${uses[$folder]} "
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [[ -e $file ]] || continue
    while IFS= read -r included; do
      [[ $included == */* ]] || continue # beside the file itself
      dir=${included%/*}
      if [[ $allowed != *" $dir "* ]]; then
        echo "$file includes $included: $folder may use only $allowed" >&2
        status=1
      fi
    done < <(sed -nE 's/^#include "([^"]+)".*/\1/p' "$file")
    if [[ ${qt[$folder]:-no} == no ]] && grep -qE '^#include <Q' "$file"; then
      echo "$file includes Qt, below the windows" >&2
      status=1
    fi
  done
done
# Every folder of sources is in the table above or one of the windows' own.
windows=" MainUnit Unit1 Unit2 shell joblog/print remote/service resources resources/icons resources/icons/hicolor "
while IFS= read -r folder; do
  folder=${folder#./}
  [[ $folder == . ]] && continue
  if [[ -z ${uses[$folder]+set} && $windows != *" $folder "* ]]; then
    echo "$folder: a folder of sources that no layer names" >&2
    status=1
  fi
done < <(find . -type d)
[[ $status == 0 ]] && echo "every folder includes only the layers below it"
exit $status
