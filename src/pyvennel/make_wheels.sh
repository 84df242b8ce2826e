#!/usr/bin/env bash
# Stages and builds the scoring package's two wheels, offline:
#   make_wheels.sh SRC_DIR EXTENSION LIBVENNELCORE LIBFRAMEKIT LIBLUMEX LIBVENNEL_TORCH PROGRAM RUNTIME
#                  STAGE_DIR OUT_DIR VERSION
# The engine's libraries and program lose their debug sections on the way (the wheel
# needs the code only). Every library the program links or loads lies beside it, where
# its search path ($ORIGIN) finds them; the runtime holds the project's code itself.
set -euo pipefail
src=$1 ext=$2 core=$3 fk=$4 lumex=$5 torch=$6 program=$7 runtime=$8 stage=$9 out=${10} version=${11}
python=${VENNEL_PYTHON:-/usr/bin/python3}
rm -rf "$stage"
mkdir -p "$stage/vennel/vennel" "$stage/framekit" "$out"
cp -r "$src/python/vennel/." "$stage/vennel/vennel/"
cp -r "$src/python/vennelcore" "$stage/vennel/vennelcore"
cp "$src/setup_vennel.py" "$stage/vennel/setup.py"
cp "$ext" "$stage/vennel/vennel/"
objcopy --strip-debug "$core" "$stage/vennel/vennel/$(basename "$core")"
objcopy --strip-debug "$fk" "$stage/vennel/vennel/$(basename "$fk")"
# The program links the interpretation library, and the engine loads the network
# library from its own folder on a network model's first use.
objcopy --strip-debug "$lumex" "$stage/vennel/vennel/$(basename "$lumex")"
objcopy --strip-debug "$torch" "$stage/vennel/vennel/$(basename "$torch")"
# The engine's program, which the scorer starts its worker processes with.
objcopy --strip-debug "$program" "$stage/vennel/vennel/vennel"
# The scoring runtime, which runs the interpretation package's K-LIME pipeline.
objcopy --strip-debug "$runtime" "$stage/vennel/vennel/vexo-runtime"
cp -r "$src/python/framekit" "$stage/framekit/framekit"
cp "$src/setup_framekit.py" "$stage/framekit/setup.py"
rm -f "$out"/vennel-*.whl "$out"/framekit-*.whl
lumex_out=$(dirname "$out")/scoring-pipeline-lumex
mkdir -p "$lumex_out"
rm -f "$lumex_out"/vennel-*.whl "$lumex_out"/framekit-*.whl
for pkg in vennel framekit; do
  (cd "$stage/$pkg" && VENNEL_WHEEL_VERSION=$version "$python" -m pip wheel --no-index --no-deps \
    --no-build-isolation --quiet -w "$out" .)
done
cp "$out"/vennel-*.whl "$out"/framekit-*.whl "$lumex_out"/
