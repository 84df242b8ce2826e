#!/usr/bin/env bash
# Shows that scripts/check-layers.sh refuses what it must: a scratch tree with
# one include upward (core -> config) and one of the start-up sequence.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src/framekit" "$scratch/src/vennelcore/core" "$scratch/src/vennelcore/config" "$scratch/scripts"
cp "$here/check-layers.sh" "$scratch/scripts/"
printf '#pragma once\n' > "$scratch/src/vennelcore/config/config.h"
printf '#pragma once\n#include "vennelcore/core/value.h"\n' > "$scratch/src/vennelcore/config/ok.h"
printf '#pragma once\n' > "$scratch/src/vennelcore/core/value.h"
bash "$scratch/scripts/check-layers.sh" >/dev/null || { echo "a clean tree was refused"; exit 1; }
printf '#include "vennelcore/config/config.h"\n' > "$scratch/src/vennelcore/core/wrong.cpp"
if out=$(bash "$scratch/scripts/check-layers.sh"); then echo "an upward include was accepted"; exit 1; fi
grep -q 'core/wrong.cpp (core) includes "vennelcore/config/config.h" of the higher layer config' <<<"$out"
printf '#include "vennelcore/init.h"\n' > "$scratch/src/vennelcore/core/wrong.cpp"
if out=$(bash "$scratch/scripts/check-layers.sh"); then echo "an include of the start-up sequence was accepted"; exit 1; fi
grep -q 'includes the start-up sequence' <<<"$out"
rm "$scratch/src/vennelcore/core/wrong.cpp"
mkdir -p "$scratch/src/vennelcore/models"
printf '#include <xgboost/c_api.h>\n' > "$scratch/src/vennelcore/models/booster.cpp"
bash "$scratch/scripts/check-layers.sh" >/dev/null || { echo "the model library's header in a models .cpp was refused"; exit 1; }
for wrong in src/vennelcore/models/booster.h src/vennelcore/evolution/fit.cpp; do
  mkdir -p "$(dirname "$scratch/$wrong")"
  printf '#include <xgboost/c_api.h>\n' > "$scratch/$wrong"
  if out=$(bash "$scratch/scripts/check-layers.sh"); then echo "the model library's header in $wrong was accepted"; exit 1; fi
  grep -q "$wrong includes <xgboost/...>, which only the .cpp files of src/vennelcore/models/ may include" <<<"$out"
  rm "$scratch/$wrong"
done
echo "check-layers refuses upward includes and heavy headers outside their folder's .cpp files"
