#!/usr/bin/env bash
# Shows that scripts/check-layers.sh accepts a clean tree and refuses what it
# must: on a scratch tree, each case plants one file and expects the check to
# refuse it with the message given (an empty message: to accept it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
src=$scratch/src/vennelcore
mkdir -p "$scratch/src/framekit" "$src/core" "$src/config" "$scratch/scripts" \
  "$src/models/base" "$src/models/xgboost" "$src/evolution/individual" "$src/evolution/search" \
  "$src/experiment/final"
cp "$here/check-layers.sh" "$scratch/scripts/"
printf '#pragma once\n' > "$src/config/config.h"
printf '#pragma once\n#include "vennelcore/core/value.h"\n' > "$src/config/ok.h"
printf '#pragma once\n' > "$src/core/value.h"
printf '#pragma once\n' > "$src/models/messages.h"
printf '#pragma once\n#include "vennelcore/models/messages.h"\n#include "vennelcore/models/xgboost/model.h"\n' > "$src/models/base/main_model.h"
printf '#pragma once\n#include "vennelcore/models/base/main_model.h"\n' > "$src/models/xgboost/model.h"
printf '#pragma once\n#include "vennelcore/models/xgboost/model.h"\n' > "$src/evolution/individual/individual.h"
printf '#pragma once\n#include "vennelcore/evolution/individual/individual.h"\n' > "$src/evolution/search/knobs.h"
printf '#pragma once\n#include "vennelcore/evolution/search/knobs.h"\n#include "vennelcore/models/base/main_model.h"\n' \
  > "$src/experiment/final/pipeline.h"
bash "$scratch/scripts/check-layers.sh" >/dev/null || { echo "a clean tree was refused"; exit 1; }

# file (under src/vennelcore) | its include | the refusal expected, or "" to accept
cases=(
  'core/wrong.cpp|vennelcore/config/config.h|core/wrong.cpp (core) includes "vennelcore/config/config.h" of the higher layer config'
  'core/wrong.cpp|vennelcore/init.h|includes the start-up sequence'
  'models/xgboost/wrong.cpp|vennelcore/experiment/final/pipeline.h|models/xgboost/wrong.cpp (models) includes "vennelcore/experiment/final/pipeline.h" of the higher layer experiment'
  'models/base/deeper/wrong.cpp|vennelcore/evolution/search/knobs.h|(models) includes "vennelcore/evolution/search/knobs.h" of the higher layer evolution'
  'evolution/individual/wrong.cpp|vennelcore/evolution/search/knobs.h|evolution/individual/wrong.cpp (evolution/individual) includes "vennelcore/evolution/search/knobs.h" of the higher sub-folder evolution/search'
  'evolution/messages.h|vennelcore/evolution/individual/individual.h|evolution/messages.h (evolution/) includes "vennelcore/evolution/individual/individual.h" of the higher sub-folder evolution/individual'
  'evolution/wrong.cpp|vennelcore/core/value.h|evolution/wrong.cpp: evolution/ has sub-folders ('
  'evolution/unknown/wrong.cpp|vennelcore/core/value.h|sub-folder '"'"'evolution/unknown'"'"' is not in the second-level list'
  'experiment/final/wrong.cpp|vennelcore/models/unknown/x.h|includes "vennelcore/models/unknown/x.h" of a sub-folder not in the second-level list'
  'evolution/search/fine.cpp|vennelcore/evolution/individual/individual.h|'
  'models/xgboost/fine.cpp|vennelcore/models/base/main_model.h|'
  'evolution/messages.h|vennelcore/models/base/main_model.h|'
)
for row in "${cases[@]}"; do
  IFS='|' read -r file inc expected <<<"$row"
  mkdir -p "$(dirname "$src/$file")"
  keep=""
  [ -e "$src/$file" ] && keep=$(cat "$src/$file")
  printf '#include "%s"\n' "$inc" > "$src/$file"
  if out=$(bash "$scratch/scripts/check-layers.sh"); then
    [ -z "$expected" ] || { echo "accepted $file including \"$inc\""; exit 1; }
  else
    [ -n "$expected" ] || { echo "refused $file including \"$inc\": $out"; exit 1; }
    grep -qF "$expected" <<<"$out" || { echo "refused $file including \"$inc\" without saying: $expected"; echo "$out"; exit 1; }
  fi
  if [ -n "$keep" ]; then printf '%s\n' "$keep" > "$src/$file"; else rm -f "$src/$file"; fi
done

# framekit's includes are rooted at framekit/, its sub-folder named second:
# an include of a higher sub-folder and a file at its top are refused.
fk=$scratch/src/framekit
mkdir -p "$fk/base" "$fk/csv"
printf '#pragma once\n' > "$fk/base/types.h"
printf '#pragma once\n#include "framekit/base/types.h"\n' > "$fk/csv/csv_reader.h"
bash "$scratch/scripts/check-layers.sh" >/dev/null || { echo "a clean framekit was refused"; exit 1; }
for row in 'base/wrong.h|framekit/csv/csv_reader.h|(framekit/base) includes "framekit/csv/csv_reader.h" of the higher sub-folder framekit/csv' \
  'wrong.h|framekit/base/types.h|framekit/wrong.h: framekit/ has sub-folders' \
  'csv/wrong.h|framekit/unknown/x.h|includes "framekit/unknown/x.h" of a sub-folder not in the second-level list'; do
  IFS='|' read -r file inc expected <<<"$row"
  printf '#include "%s"\n' "$inc" > "$fk/$file"
  if out=$(bash "$scratch/scripts/check-layers.sh"); then
    echo "accepted framekit/$file including \"$inc\""
    exit 1
  fi
  grep -qF "$expected" <<<"$out" || { echo "refused framekit/$file without saying: $expected"; echo "$out"; exit 1; }
  rm "$fk/$file"
done
rm -r "$fk/base" "$fk/csv"

# The model library's headers: accepted in a .cpp of its folder, refused in a
# header there and anywhere else.
printf '#include <xgboost/c_api.h>\n' > "$src/models/xgboost/booster.cpp"
bash "$scratch/scripts/check-layers.sh" >/dev/null || { echo "the model library's header in a models .cpp was refused"; exit 1; }
for wrong in src/vennelcore/models/xgboost/booster.h src/vennelcore/models/training/fit.cpp src/vennelcore/evolution/search/fit.cpp; do
  mkdir -p "$(dirname "$scratch/$wrong")"
  printf '#include <xgboost/c_api.h>\n' > "$scratch/$wrong"
  if out=$(bash "$scratch/scripts/check-layers.sh"); then echo "the model library's header in $wrong was accepted"; exit 1; fi
  grep -q "$wrong includes <xgboost/...>, which only the .cpp files of src/vennelcore/models/xgboost/ may include" <<<"$out"
  rm "$scratch/$wrong"
done
# The runtime beside the engine: it includes framekit, itself and the
# generated records, and the model library's headers in its .cpp files; an
# engine header there, or the runtime in the engine, is refused.
rt=$scratch/src/vexo_runtime
mkdir -p "$rt"
printf '#include "framekit/frame/frame.h"\n#include "vexo_runtime/column.h"\n#include "vennelcore/vexo/pipeline.pb.h"\n#include <xgboost/c_api.h>\n' \
  > "$rt/kernels.cpp"
bash "$scratch/scripts/check-layers.sh" >/dev/null || { echo "a clean runtime file was refused"; exit 1; }
for row in 'src/vexo_runtime/bad.h|vennelcore/core/value.h|src/vexo_runtime/bad.h (vexo_runtime) includes "vennelcore/core/value.h" of the engine' \
  'src/vennelcore/core/bad.cpp|vexo_runtime/column.h|src/vennelcore/core/bad.cpp includes the runtime (vexo_runtime/), which stands beside the engine'; do
  IFS='|' read -r file inc expected <<<"$row"
  printf '#include "%s"\n' "$inc" > "$scratch/$file"
  if out=$(bash "$scratch/scripts/check-layers.sh"); then echo "accepted $file including \"$inc\""; exit 1; fi
  grep -qF "$expected" <<<"$out" || { echo "refused $file including \"$inc\" without saying: $expected"; echo "$out"; exit 1; }
  rm "$scratch/$file"
done
printf '#include <xgboost/c_api.h>\n' > "$rt/bad.h"
if out=$(bash "$scratch/scripts/check-layers.sh"); then echo "the model library's header in a runtime header was accepted"; exit 1; fi
rm "$rt/bad.h"
# The shared HTTP listener includes only itself (and httplib): forkwell links it.
hs=$scratch/src/httpserve
mkdir -p "$hs"
printf '#include <httplib.h>\n#include "httpserve/listener.h"\n' > "$hs/listener.cpp"
bash "$scratch/scripts/check-layers.sh" >/dev/null || { echo "a clean listener file was refused"; exit 1; }
printf '#include "vennelcore/core/value.h"\n' > "$hs/bad.h"
if out=$(bash "$scratch/scripts/check-layers.sh"); then echo "the listener including the engine was accepted"; exit 1; fi
grep -qF 'src/httpserve/bad.h (httpserve) includes "vennelcore/core/value.h", which the listener must not link' <<<"$out" ||
  { echo "the listener including the engine was refused without saying why"; echo "$out"; exit 1; }
rm "$hs/bad.h"
echo "check-layers refuses upward includes, unknown folders and heavy headers outside their folder's .cpp files"
