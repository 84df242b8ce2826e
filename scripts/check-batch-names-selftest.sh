#!/usr/bin/env bash
# Shows that scripts/check-batch-names.py accepts a batch whose members keep
# to their own names and refuses the ways two members can meet: each case
# writes a batch of two files ("\n" starts a new line) and expects the
# refusal given (an empty text: to accept it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
py=${PYTHON:-/usr/bin/python3}

# first member | second member | the refusal expected, or "" to accept
cases=(
  # A helper of the first hides the shared fixture's in the second, which
  # would call it without a word (the same signature: no error either).
  'namespace t { namespace { Frame scored_rows() { return {}; } } }|namespace t { namespace { using namespace fixture; Frame f() { return scored_rows(); } } }|scored_rows (file scope in'
  # Two overloads: the second file'"'"'s call may pick the first file'"'"'s.
  'namespace t { namespace { int pick(int x) { return x; } } }|namespace t { namespace { int pick(double x) { return 1; } int g() { return pick(2); } } }|pick (file scope in'
  'static int counter = 0;|int h() { return counter; }|counter (file scope in'
  '#define LIMIT 3|int k() { return LIMIT; }|macro LIMIT'
  'namespace t { using namespace fixture; }|namespace t { int m() { return rows(); } }|using namespace fixture'
  # The second member reaches the first's helper through a using-directive
  # of its own, where it meets the shared header's kNaN.
  'namespace t::helpers { namespace { constexpr double kNaN = 0; } }|namespace t { using namespace helpers; double m() { return kNaN; } }|kNaN (file scope in'
  # Names kept apart: distinct helpers, a local of the same name, namespaces
  # that do not nest, a macro undefined at the end, the same alias twice.
  'namespace t { namespace { int first_only() { return 1; } } }|namespace t { namespace { int second_only() { return 2; } } }|'
  'namespace t { namespace { int size() { return 1; } } }|int n(const V& v) { const int size = 2; return size; }|'
  'namespace a { namespace { int pick(int x) { return x; } } }|namespace b { namespace { int pick(double x) { return 1; } } }|'
  '#define LIMIT 3\n#undef LIMIT|int k() { return LIMIT; }|'
  # A braced default argument does not end the declaration: its later
  # parameters are no file-scope names.
  'namespace t { namespace { int f(std::optional<int> s = {}, int num = 0) { return num; } } }|namespace t { int g() { return h(num); } }|'
  'namespace t { namespace { using V = std::vector<int>; } }|namespace t { namespace { using V = std::vector<int>; V v; } }|'
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r first second expected <<<"$c"
  n=$((n + 1))
  printf '%b\n' "$first" > "$scratch/a$n.cpp"
  printf '%b\n' "$second" > "$scratch/b$n.cpp"
  rm -f "$scratch/stamp"
  if out=$("$py" "$here/check-batch-names.py" "$scratch/stamp" "$scratch/a$n.cpp" "$scratch/b$n.cpp"); then
    if [[ -n $expected ]]; then echo "case $n was accepted, expected: $expected"; exit 1; fi
    [[ -f $scratch/stamp ]] || { echo "case $n: accepted without its stamp"; exit 1; }
  else
    if [[ -z $expected ]]; then echo "case $n was refused:"; echo "$out"; exit 1; fi
    [[ $out == *"$expected"* ]] || { echo "case $n: expected \"$expected\" in:"; echo "$out"; exit 1; }
    [[ ! -f $scratch/stamp ]] || { echo "case $n: refused but stamped"; exit 1; }
  fi
done
echo "$n cases"
