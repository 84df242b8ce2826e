#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and `make run` use.
# Idempotent: does nothing when everything is present; runs `apt-get update`
# once when something is missing. Works as root, and through sudo otherwise.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ make pkg-config ccache
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # formats, text, command line
  nlohmann-json3-dev libfmt-dev libfast-float-dev libcli11-dev libtomlplusplus-dev
  libmsgpack-cxx-dev
  # compression, hashing, stacks
  zlib1g-dev libbz2-dev liblzma-dev libzip-dev libxxhash-dev libboost-stacktrace-dev
  # Redis: the client library, and the server the service tests start
  libhiredis-dev redis-server
  # the object store the worker node's service tests start (s3rver, from npm)
  nodejs
  # object files (serialisation) and file-type detection on data import
  libcereal-dev libmagic-dev
  # linear algebra (truncated SVD)
  libeigen3-dev
  # the numeric library whose thread count the engine sets; MD5 digests
  libopenblas-dev libssl-dev
  # gradient-boosted trees (C API)
  libxgboost-dev
  # the scoring pipeline's records (protobuf runtime and compiler)
  libprotobuf-dev protobuf-compiler
  # Unicode text for the scoring runtime's count vectoriser
  libicu-dev
  # text features: token patterns, stemming, spelling
  libpcre2-dev libstemmer-dev libhunspell-dev hunspell-en-us
  # linear models and solvers: liblinear, L-BFGS, sparse eigen-solver
  liblinear-dev liblbfgs-dev libspectra-dev
  # HTTP client (object store, interpretation backend); HTTP server (forkwell)
  libcurl4-openssl-dev libcpp-httplib-dev
  # the standalone scoring package: its Python extension, the Thrift compiler
  # and runtime, the interpreter and pip for its wheels and environments, zip
  pybind11-dev python3-dev python3-venv python3-pip python3-wheel python3-setuptools
  thrift-compiler libthrift-dev python3-thrift python3-pandas zip unzip
  # the scoring package's test run: its HTTP client script
  python3-requests
  # report figures: cairo with FreeType, and the DejaVu Sans font file
  libcairo2-dev fonts-dejavu-core
  pandoc libpugixml-dev
  # the Java version check's program (compiled for Java 7 or 8)
  default-jdk-headless
  # neural networks (the separately loaded network library only)
  libtorch-dev
)

# npm comes with some builds of nodejs; Debian's own nodejs needs the npm package.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
