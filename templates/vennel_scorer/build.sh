#!/usr/bin/env bash
# Builds a scoring package's module wheel and packs "scorer.zip". Run by the
# engine with bash in the package folder:
#   build.sh TEMPLATE_DIR UNFITTED_PIPELINE FITTED_MODEL SCHEMA CONFIG_OVERRIDES SUMMARY MODULE_NAME PYTHON
# Offline: the Thrift code comes from the thrift compiler, the wheel from
# pip without an index. The package gets the fitted model and the training
# schema; the settings overrides and the summary stay where they are (they
# may hold credentials), so parameters 2, 5 and 6 are not used.
set -euo pipefail
template_dir=$1
model=$3
schema=$4
module_name=$7
python=$8

cd scoring-pipeline
thrift --gen py -out . scoring.thrift
# The same service under the package-neutral name vennel_scoring in gen-py,
# for clients that do not know the module's name (the test run's client).
mkdir -p gen-py
sed '1s/^namespace py .*/namespace py vennel_scoring/' scoring.thrift >gen-py/vennel_scoring.thrift
thrift --gen py -out gen-py gen-py/vennel_scoring.thrift
rm gen-py/vennel_scoring.thrift
mkdir -p "$module_name"
cp "$template_dir/static/scorer_module.py" "$module_name/__init__.py"
cp "$model" "$module_name/fitted_model.pickle"
cp "$schema" "$module_name/schema.pickle"
for f in run_example.sh run_http_server.sh run_tcp_server.sh run_tcp_client.sh env_setup.sh README.txt; do
  cp "$template_dir/static/$f" .
done
chmod +x ./*.sh
cp "$template_dir"/scoring-pipeline/*.whl .
# The model files are the owner's alone, in the folder and in the wheel,
# and so is the wheel that holds them (written under umask 077, whatever the
# user's); it goes to the folder only, never into pip's cache.
chmod 600 "$module_name/fitted_model.pickle" "$module_name/schema.pickle"
(umask 077 && "$python" -m pip wheel --no-index --no-deps --no-build-isolation --no-cache-dir --quiet -w . .)
# The manifests name the model's own wheel too, now that it is built.
model_wheel=$(ls "$module_name"-*.whl)
echo "$model_wheel" >>requirements.txt
echo "    - $model_wheel" >>environment.yml
rm -rf build ./*.egg-info
cd ..
rm -f scorer.zip
zip -q -r scorer.zip scoring-pipeline
echo "Built scorer.zip for $module_name"
