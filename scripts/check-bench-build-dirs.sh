#!/usr/bin/env bash
# The bench scripts that configure their own build folder do so on a fresh
# clone, where the folder does not exist yet: each is run with a build folder
# that is not there and a stand-in `cmake` first on PATH, which notes its
# arguments and ends the script; the first call must configure that folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/data"
cat > "$scratch/bin/cmake" <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$*" >> "$CMAKE_CALLS"
exit 97
EOF
chmod +x "$scratch/bin/cmake"
printf 'name\tscorer\n' > "$scratch/data/tasks.tsv"

# script | how it is given its build folder: "arg" (first argument) or "env" (BUILD)
cases=(
  'bench/accuracy.sh|arg'
  'bench/runtime_estimate.sh|arg'
  'bench/experiment/tuning_overhead.sh|arg'
  'bench/vexo_runtime/text_experiment.sh|env'
  'bench/interpretation/upload_memory.sh|arg'
)
failed=0
for c in "${cases[@]}"; do
  script=${c%%|*}
  how=${c##*|}
  build=$scratch/fresh/$(basename "$script" .sh)/build/release
  calls=$scratch/calls.$(basename "$script" .sh)
  : > "$calls"
  args=()
  envs=(PATH="$scratch/bin:$PATH" CMAKE_CALLS="$calls" DATA="$scratch/data" WORK="$scratch/work")
  if [ "$how" = arg ]; then args=("$build"); else envs+=(BUILD="$build"); fi
  set +e
  out=$(env "${envs[@]}" bash "$root/$script" "${args[@]}" 2>&1)
  set -e
  first=$(head -n 1 "$calls")
  if [[ "$first" != *"-S "*"-B $build"* ]]; then
    echo "$script did not configure a build folder that does not exist yet ($build)"
    echo "  first cmake call: ${first:-none}"
    echo "  output: $(printf '%s' "$out" | head -n 3)"
    failed=1
  fi
done
exit "$failed"
