#!/usr/bin/env bash
# Builds the interpretation scoring package's module wheel and packs
# "scorer.zip". Run by the engine with bash in the package folder:
#   build_lumex.sh TEMPLATE_DIR SCHEMA CONFIG_OVERRIDES KLIME_VEXO MODULE_NAME PYTHON USE_RAW_FEATURES CLEAN
# Offline, as build.sh. The package gets the K-LIME pipeline and the
# training schema; the settings overrides stay where they are (parameter 3
# is not used).
set -euo pipefail
template_dir=$1
schema=$2
vexo=$4
module_name=$5
python=$6
clean=${8:-true}

cd scoring-pipeline-lumex
thrift --gen py -out . scoring.thrift
mkdir -p "$module_name"
cp "$template_dir/static/scorer_module_lumex.py" "$module_name/__init__.py"
cp "$vexo" "$module_name/klime_vexo.zip"
# The pipeline unpacked, so that the scorer reads it in place.
unzip -q -o -j "$vexo" pipeline.vexo -d "$module_name"
cp "$schema" "$module_name/schema.pickle"
for f in run_example.sh run_http_server.sh run_tcp_server.sh run_tcp_client.sh env_setup.sh README.txt; do
  cp "$template_dir/static/$f" .
done
chmod +x ./*.sh
cp "$template_dir"/scoring-pipeline-lumex/*.whl .
# The model files are the owner's alone, in the folder and in the wheel,
# and so is the wheel that holds them (written under umask 077, whatever the
# user's); it goes to the folder only, never into pip's cache.
chmod 600 "$module_name/klime_vexo.zip" "$module_name/pipeline.vexo" "$module_name/schema.pickle"
(umask 077 && "$python" -m pip wheel --no-index --no-deps --no-build-isolation --no-cache-dir --quiet -w . .)
# The manifests name the model's own wheel too, now that it is built.
model_wheel=$(ls "$module_name"-*.whl)
echo "$model_wheel" >>requirements.txt
echo "    - $model_wheel" >>environment.yml
if [ "$clean" = true ]; then rm -rf build ./*.egg-info; fi
cd ..
rm -f scorer.zip
zip -q -r scorer.zip scoring-pipeline-lumex
echo "Built scorer.zip for $module_name"
