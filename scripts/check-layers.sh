#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer, or a heavy
# library's header outside the .cpp files of the folder that uses it.
# The layer order, bottom up; folders on one line share a layer and may
# include each other. Only the start-up files (vennelcore/init*) and the
# programs may include the start-up sequence "vennelcore/init.h".
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  "framekit"
  "core"
  "learnkit"
  "system"
  "config"
  "logging"
  "storage"
  "utils records"
  "pools process gpu host health"
  "metrics vexo"
  "transformers genes"
  "models"
  "evolution"
  "experiment"
  "ensemble scoring"
  "interpretation report visual usage worker"
)

declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

# The folder an include path or a source path names: framekit/x.h -> framekit,
# vennelcore/config/x.h -> config.
folder_of() {
  local p=$1
  case $p in
    framekit/*) echo framekit ;;
    vennelcore/*/*) p=${p#vennelcore/}; echo "${p%%/*}" ;;
    vennelcore/*) echo startup ;;
    *) echo "" ;;
  esac
}

root=${1:-src}
status=0
while IFS= read -r file; do
  rel=${file#"$root"/}
  from=$(folder_of "$rel")
  [ -n "$from" ] || continue
  [ "$from" = startup ] && continue
  if [ -z "${rank[$from]+x}" ]; then
    echo "check-layers: $file: folder '$from' is not in the layer list of scripts/check-layers.sh"
    status=1
    continue
  fi
  while IFS= read -r inc; do
    to=$(folder_of "$inc")
    [ -n "$to" ] || continue
    if [ "$to" = startup ]; then
      echo "check-layers: $file includes the start-up sequence \"$inc\""
      status=1
      continue
    fi
    if [ -z "${rank[$to]+x}" ]; then
      echo "check-layers: $file includes \"$inc\" of a folder not in the layer list"
      status=1
    elif [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
      echo "check-layers: $file ($from) includes \"$inc\" of the higher layer $to"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$root/framekit" "$root/vennelcore" -name '*.h' -o -name '*.cpp' | sort)

# A heavy library's headers are parsed only by the .cpp files of the one folder
# that uses the library: no header and no other folder (tests included) may
# include them. Header prefix -> folder.
declare -A heavy=([xgboost/]=vennelcore/models)
for prefix in "${!heavy[@]}"; do
  home=$root/${heavy[$prefix]}
  while IFS= read -r file; do
    case $file in
      "$home"/*.cpp) ;;
      *)
        echo "check-layers: $file includes <$prefix...>, which only the .cpp files of $home/ may include"
        status=1
        ;;
    esac
  done < <(grep -rlE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]$prefix" "$root" $([ -d tests ] && echo tests) | sort)
done

if [ $status -eq 0 ]; then echo "check-layers: every include respects the layer order"; fi
exit $status
