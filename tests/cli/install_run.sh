#!/usr/bin/env bash
# The programs installed under a prefix and run from elsewhere, for
# install_test.cpp:
#   install_run.sh BUILD_DIR SOURCE_DIR WORK_DIR
# Installs the build into WORK_DIR/stage and moves it to WORK_DIR/moved, so
# nothing may depend on where it was installed; checks that no installed
# program or library (nor the programs of the vexo runtime template and the
# scoring package's wheel) resolves a library into the build or source tree
# or misses one; runs an experiment with the installed vennel that writes a
# vexo pipeline (its templates found from the installed program alone), and
# scores the example of the unpacked vexo.zip in an empty folder. Everything
# runs with no LD_LIBRARY_PATH and no template-folder variable. Prints marker
# lines the test looks for.
set -euo pipefail
B=$(realpath "$1") S=$(realpath "$2") W=$3
cd "$W"
unset LD_LIBRARY_PATH LD_PRELOAD VENNEL_SCORER_TEMPLATE_DIR VENNEL_REPORTGEN_TEMPLATE_DIR
"${CMAKE:-cmake}" --install "$B" --prefix "$W/stage" >install.log
mv stage moved
P=$W/moved
ls "$P/bin" | sed 's/^/bin: /'

# Every ELF file of the prefix and of the unpacked wheel, with what the loader makes of it.
mkdir wheel && (cd wheel && unzip -q "$P"/share/vennel/vennel_scorer/scoring-pipeline/vennel-*.whl)
checked=0
while IFS= read -r f; do
  [ "$(head -c 4 "$f" | tr -d '\0')" = $'\x7fELF' ] || continue
  ldd "$f" >ldd.txt 2>&1 || { grep -q "not a dynamic executable" ldd.txt && continue; }
  checked=$((checked + 1))
  grep "not found" ldd.txt | sed "s|^|MISSING ${f#"$W"/}: |" || true
  grep -F -e "$B" -e "$S" ldd.txt | sed "s|^|BUILD TREE ${f#"$W"/}: |" || true
  readelf -d "$f" | grep -F -e "$B" -e "$S" | sed "s|^|BUILD PATH ${f#"$W"/}: |" || true
done < <(find "$P" wheel -type f \( -perm -u+x -o -name '*.so' \) | sort)
echo "elf files checked: $checked"
for p in vexo-runtime forkwell; do
  readelf -d "$P/bin/$p" | grep -q -e RUNPATH -e RPATH && echo "$p has a search path"
done
ldd "$P/bin/vexo-runtime" | grep -F -e libframekit -e libvennelcore | sed 's/^/vexo-runtime links /' || true

# The installed programs start (a library they miss would stop them at load, exit 127).
"$P/bin/interp-backend" >backend.out 2>&1 || true
grep -q "^usage: interp-backend" backend.out && echo "interp-backend starts"
"$P/bin/vexo-runtime" >runtime.out 2>&1 || true
grep -q "^usage: vexo-runtime" runtime.out && echo "vexo-runtime starts"
"$P/bin/vennel" --help >help.out 2>&1 && echo "vennel starts"

# An experiment of the installed program writes its vexo pipeline from the
# installed templates; the unpacked archive scores in a folder of its own.
mkdir run && cd run
echo a,b,y >train.csv
for i in $(seq 1 300); do echo "$i,$((i % 7)),$((i % 11 + 2 * (i % 7))).25" >>train.csv; done
TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data TORVANE_MAKE_VEXO_SCORING_PIPELINE=true \
  "$P/bin/vennel" experiment --train train.csv -y y --seed 1 --accuracy 1 --time 1 --interpretability 8 \
  --experiment-id inst >../experiment.log 2>&1
mkdir ../empty && cd ../empty
unzip -q "../run/data/vennel_experiment_inst/vexo_pipeline/vexo.zip"
cd vexo-pipeline
ls | sed 's/^/archive: /'
env -i PATH=/usr/bin:/bin ./vexo-runtime pipeline.vexo example.csv out.csv
# (The example's last line has no line end: awk counts it, wc would not.)
rows=$(awk 'END { print NR - 1 }' out.csv)
[ "$rows" -gt 0 ] && [ "$rows" -eq "$(awk 'END { print NR - 1 }' example.csv)" ] && echo "scored every example row"
echo "columns: $(head -n 1 out.csv)"
# Its report takes the installed report templates, run from a folder with none.
TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$W/run/data "$P/bin/vennel" report \
  "$W/run/data/vennel_experiment_inst" --output md >"$W/report.log" 2>&1 && echo "report from the installed templates"
