#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer, from any
# depth, or (inside a folder with a second level) of a higher sub-folder, and
# when a file or an include names a folder or sub-folder the lists below do
# not know; and when a heavy library's header is included outside the .cpp
# files of the folder that uses it.
# The layer order, bottom up; folders on one line share a layer and may
# include each other. Only the start-up files (vennelcore/init*) and the
# programs may include the start-up sequence "vennelcore/init.h".
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  "framekit"
  "core"
  "learnkit holidaycal"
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

# Folders with a second level: their sub-folders, bottom up, written as the
# layers above on one line, layers separated by ">". Sub-folders of one layer
# may include each other. The only file directly in such a folder is its
# messages.h, below every sub-folder; a file in a deeper folder counts as
# part of its sub-folder.
declare -A sub_layers=(
  [framekit]="base > text input > frame > ops matrix learn pandas file > csv"
  [report]="loaders tables dependence sections writer plot render"
  [vexo]="base archive ops"
  [learnkit]="splitters stats solvers linear text estimators"
  [transformers]="base numeric categorical dates text lags calendar windows"
  [models]="base params training importance xgboost lightgbm rulefit glm ftrl networks"
  [evolution]="individual union > scoring > search > brain featsel"
  [experiment]="dates target timeseries > prep driver outputs final tuning > phases api diagnostics"
  [ensemble]="base > meta > blend > stack"
)
top_files="messages.h"

declare -A sub_rank
for folder in "${!sub_layers[@]}"; do
  i=0
  for word in ${sub_layers[$folder]}; do
    if [ "$word" = ">" ]; then i=$((i + 1)); else sub_rank[$folder/$word]=$i; fi
  done
done

# Sets sub to the sub-folder a path names inside a folder with a second level
# (vennelcore/models/xgboost/model.h -> xgboost, framekit/csv/csv_reader.h -> csv,
# vennelcore/models/messages.h -> ""), and sub_at to its rank (-1 for a top
# file, "" for an unknown one).
sub_of() {
  local top=${1#vennelcore/} p
  p=${top#*/}
  top=${top%%/*}
  sub=""
  sub_at=-1
  case $p in
    */*) sub=${p%%/*}; sub_at=${sub_rank[$top/$sub]:-} ;;
  esac
}

# Sets folder to the folder an include path or a source path names:
# framekit/x.h -> framekit, vennelcore/config/x.h -> config. A variable rather
# than output, so that no include costs a subshell.
folder_of() {
  local p=$1
  case $p in
    framekit/*) folder=framekit ;;
    vennelcore/*/*) p=${p#vennelcore/}; folder=${p%%/*} ;;
    vennelcore/*) folder=startup ;;
    *) folder="" ;;
  esac
}

root=${1:-src}
status=0
# The quoted includes of every file of the engine, read in one pass.
declare -A includes_of
engine_files=$(find "$root/framekit" "$root/vennelcore" -name '*.h' -o -name '*.cpp' | sort)
while IFS= read -r line; do
  file=${line%%:*}
  inc=${line#*:}
  inc=${inc#*\"}
  includes_of[$file]+="${inc%%\"*}"$'\n'
done < <(if [ -n "$engine_files" ]; then
           xargs -d '\n' grep -HoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' <<< "$engine_files" || true
         fi)
while IFS= read -r file; do
  rel=${file#"$root"/}
  folder_of "$rel"
  from=$folder
  [ -n "$from" ] || continue
  [ "$from" = startup ] && continue
  if [ -z "${rank[$from]+x}" ]; then
    echo "check-layers: $file: folder '$from' is not in the layer list of scripts/check-layers.sh"
    status=1
    continue
  fi
  from_sub=""
  from_at=-1
  if [ -n "${sub_layers[$from]+x}" ]; then
    sub_of "$rel"
    from_sub=$sub
    from_at=$sub_at
    if [ -z "$from_sub" ] && [[ " $top_files " != *" ${rel##*/} "* ]]; then
      subs=${sub_layers[$from]//>/}
      echo "check-layers: $file: $from/ has sub-folders (${subs//  / }); the file belongs in one of them"
      status=1
      continue
    fi
    if [ -z "$from_at" ]; then
      echo "check-layers: $file: sub-folder '$from/$from_sub' is not in the second-level list of scripts/check-layers.sh"
      status=1
      continue
    fi
  fi
  while IFS= read -r inc; do
    folder_of "$inc"
    to=$folder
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
    elif [ -n "${sub_layers[$to]+x}" ]; then
      sub_of "$inc"
      if [ -z "$sub_at" ]; then
        echo "check-layers: $file includes \"$inc\" of a sub-folder not in the second-level list"
        status=1
      elif [ "$to" = "$from" ] && [ "$sub_at" -gt "$from_at" ]; then
        echo "check-layers: $file ($from/$from_sub) includes \"$inc\" of the higher sub-folder $to/$sub"
        status=1
      fi
    fi
  done <<< "${includes_of[$file]:-}"
done <<< "$engine_files"

# The scoring-pipeline runtime (vexo_runtime/) is a top-level layer of its
# own beside the engine: it may include framekit, itself and the pipeline's
# generated records, and nothing else of the engine; the engine never
# includes it (tests may).
if [ -d "$root/vexo_runtime" ]; then
  while IFS= read -r file; do
    while IFS= read -r inc; do
      case $inc in
        framekit/* | vexo_runtime/* | vennelcore/vexo/pipeline.pb.h) ;;
        vennelcore/*)
          echo "check-layers: $file (vexo_runtime) includes \"$inc\" of the engine"
          status=1
          ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/vexo_runtime" -name '*.h' -o -name '*.cpp' | sort)
  while IFS= read -r file; do
    echo "check-layers: $file includes the runtime (vexo_runtime/), which stands beside the engine"
    status=1
  done < <(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"vexo_runtime/' "$root/framekit" "$root/vennelcore" | sort)
fi

# The process-spawning service (forkwell/) is a program of its own: it
# includes nothing of the engine, framekit or the runtime (but framekit's
# writer of a target, which stands alone, for its port file), and none of
# them includes it.
if [ -d "$root/forkwell" ]; then
  while IFS= read -r file; do
    while IFS= read -r inc; do
      case $inc in
        forkwell/* | framekit/base/temp_file.h) ;;
        framekit/* | vennelcore/* | vexo_runtime/* | vennel_torch/*)
          echo "check-layers: $file (forkwell) includes \"$inc\", which forkwell must not link"
          status=1
          ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/forkwell" -name '*.h' -o -name '*.cpp' | sort)
  while IFS= read -r file; do
    echo "check-layers: $file includes the service (forkwell/), which stands apart from the engine"
    status=1
  done < <(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"forkwell/' "$root/framekit" "$root/vennelcore" | sort)
fi

# The shared HTTP listener (httpserve/) stands below every server: it
# includes nothing of the project but itself, so that forkwell, which links
# no engine code, may link it.
if [ -d "$root/httpserve" ]; then
  while IFS= read -r file; do
    while IFS= read -r inc; do
      case $inc in
        httpserve/*) ;;
        *)
          echo "check-layers: $file (httpserve) includes \"$inc\", which the listener must not link"
          status=1
          ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/httpserve" -name '*.h' -o -name '*.cpp' | sort)
fi

# The interpretation library (lumex/) stands above the engine: it may include
# framekit, the engine and itself; nothing of framekit or the engine includes it.
if [ -d "$root/lumex" ]; then
  while IFS= read -r file; do
    while IFS= read -r inc; do
      case $inc in
        vennelcore/init.h)
          echo "check-layers: $file includes the start-up sequence \"$inc\""
          status=1
          ;;
        lumex/* | framekit/* | vennelcore/*) ;;
        vexo_runtime/* | forkwell/* | vennel_torch/* | interp_backend/* | cli/*)
          echo "check-layers: $file (lumex) includes \"$inc\", which the library must not link"
          status=1
          ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/lumex" -name '*.h' -o -name '*.cpp' | sort)
  while IFS= read -r file; do
    echo "check-layers: $file includes the interpretation library (lumex/), which stands above the engine"
    status=1
  done < <(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"lumex/' "$root/framekit" "$root/vennelcore" | sort)
fi

# A heavy library's headers are parsed only by the .cpp files of the folders
# that use the library: no header and no other folder (tests included) may
# include them. Header prefix -> folders.
declare -A heavy=([xgboost/]="vennelcore/models/xgboost vexo_runtime" [torch/]="vennel_torch")
for prefix in "${!heavy[@]}"; do
  homes=${heavy[$prefix]}
  while IFS= read -r file; do
    ok=0
    for home in $homes; do
      case $file in
        "$root/$home"/*.cpp) ok=1 ;;
      esac
    done
    if [ $ok -eq 0 ]; then
      set -- $homes
      first=$1
      shift
      others=""
      for home in "$@"; do others="$others, $root/$home/"; done
      echo "check-layers: $file includes <$prefix...>, which only the .cpp files of $root/$first/ may include${others:+ (besides those of ${others#, })}"
      status=1
    fi
  done < <(grep -rlE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]$prefix" "$root" $([ -d tests ] && echo tests) | sort)
done

if [ $status -eq 0 ]; then echo "check-layers: every include respects the layer order"; fi
exit $status
