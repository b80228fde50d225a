#!/usr/bin/env bash
# Installs the benchmark peers (the `bench` extra: numpy, TA-Lib, talipp,
# pandas) into the project's .venv, builds quorix there as test.sh does (same
# build directory, so neither command rebuilds what the other built), and runs
# bench/run.py with the arguments given, e.g. `./scripts/bench.sh --only SMA`;
# `./scripts/bench.sh --data [--rows N]` runs bench/data_bench.py instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/venv.sh
source scripts/system_deps.sh
mapfile -t BENCH_EXTRA < <(venv_extra bench)
venv_require "scikit-build-core>=0.10" cmake ninja "${BENCH_EXTRA[@]}"
venv_install_quorix
if [ "${1:-}" = "--data" ]; then
    shift
    exec "$PY" bench/data_bench.py "$@"
fi
exec "$PY" bench/run.py "$@"
