#!/usr/bin/env bash
# The README's commands, typed as a new user types them:
#   readme_commands.sh BUILD_DIR [WORK_DIR]
# Every block of README.md opened by a line "<!-- readme-commands: NAME -->"
# runs line by line, in README order, in one shell, from a fresh folder laid
# out as the project root after `make run` (examples/, the programs in
# build/release/); the block's `make run` line stands for its experiment,
# run as make run runs it once the build is done. A line that fails ends the
# test naming it. Then what the lines promise: their files, nothing written
# into the root's ./tmp, the console lines a user waits on, a token file
# readable by its owner alone.
set -euo pipefail
B=$(realpath "$1")
S=$(realpath "$(dirname "$0")/../..")
# shellcheck source=tests/e2e/steps.sh
source "$S/tests/e2e/steps.sh"
work_dir readme "${2:-}"

# --- the README's lines as a script -------------------------------------------
step "the README's command blocks"
"$PY" - "$S/README.md" "$W/readme.sh" "$S/scripts/run-example.sh" <<'PY' || fail "the README's command blocks"
import re, shlex, sys
readme, out, run_example = sys.argv[1:]
lines = open(readme).read().split("\n")
blocks, i = [], 0
while i < len(lines):
    m = re.fullmatch(r"<!-- readme-commands: ([\w-]+) -->", lines[i].strip())
    i += 1
    if not m:
        continue
    if i >= len(lines) or not lines[i].startswith("```"):
        sys.exit("block %s: no code fence after its marker" % m.group(1))
    i += 1
    body = []
    while i < len(lines) and not lines[i].startswith("```"):
        body.append(lines[i])
        i += 1
    blocks.append((m.group(1), body))
if [name for name, _ in blocks][:2] != ["quick-start", "follow-up"]:
    sys.exit("README blocks %s: expected quick-start, then follow-up" % [n for n, _ in blocks])
with open(out, "w") as f:
    f.write("set -euo pipefail\n")
    f.write("trap 'echo \"README command failed (status $?): $BASH_COMMAND\" >&2' ERR\n")
    for name, body in blocks:
        f.write("echo %s\n" % shlex.quote("== README block " + name))
        for line in body:
            if not line.strip():
                continue
            f.write("echo %s\n" % shlex.quote("$ " + line))
            # make run builds, then runs the experiment; the build is done here.
            if re.match(r"make run(\s|$)", line):
                line = "bash %s build/release/vennel" % shlex.quote(run_example)
            f.write(line + "\n")
print("%d blocks, %d lines" % (len(blocks), sum(len([l for l in b if l.strip()]) for _, b in blocks)))
PY

# --- a fresh folder laid out as the project root -------------------------------
R=$W/root
rm -rf "$R"
mkdir -p "$R/build"
ln -s "$S/examples" "$R/examples"
ln -s "$B" "$R/build/release"
step "the README's lines from the project root"
# A fresh shell: no data directory given, a umask that leaves files
# readable by others, as most users have.
(cd "$R" && unset TORVANE_DATA_DIRECTORY VAZ_DATA_DIRECTORY && umask 022 && exec bash "$W/readme.sh") \
  >"$W/console.log" 2>&1 || { tail -n 40 "$W/console.log"; fail "a README line"; }
grep -E '^(\$|==) ' "$W/console.log"

# --- what the lines promise ------------------------------------------------------
step "their files and console lines"
cd "$R"
E=$(dirname "$(ls -t results/tmp/vennel_experiment_*/fitted_model.pickle | head -n 1)")
for f in "$E/report.zip" "$E/scoring_pipeline/scorer.zip" "$E/vexo_pipeline/vexo.zip" results/report_sections.json \
  results/tmp/lumex_experiment_lumex/klimeData.json results/tmp/lumex_experiment_lumex/scoring_pipeline_lumex/scorer.zip \
  results/tmp/credit/dataset/aggregated.agg; do
  [ -s "$f" ] || fail "no $f"
done
# One prediction row per test row.
[ "$(wc -l <results/vexo_preds.csv)" = "$(wc -l <results/tmp/credit_test.csv)" ] || fail "vexo predictions: other than one row per test row"
[ ! -e tmp ] || fail "a command wrote into ./tmp of the project root: $(ls tmp)"
mode=$(stat -c %a token)
[ "$mode" = 600 ] || fail "the token file is readable by others (mode $mode)"
# The console: the experiment's preview with its estimate, the time left on
# its progress lines, and what each command wrote.
want() { grep -qE "$1" "$W/console.log" || fail "the console shows no line like: $1"; }
want '^Estimated runtime: \*'
want '^\[ *[0-9.]+s\] iteration [0-9]+/[0-9]+ .* left$'
want "^report: .*/report\.zip$|^$R/.*/report\.zip$"
want "sections written to .*results/report_sections\.json$"
echo "every README line ran, and wrote what it says"
cd /
[ "$keep" = 1 ] || rm -rf "$W"
echo "README commands: every step passed"
