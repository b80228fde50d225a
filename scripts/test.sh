#!/usr/bin/env bash
# Installs quorix with its test dependencies, then runs the native tests and the Python tests.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}

"$PY" -m pip install --quiet --upgrade pip
"$PY" -m pip install --quiet cmake ninja "scikit-build-core>=0.10" pytest numpy
"$PY" -m pip install --quiet ".[test]"

# Native test programs (kernels at every processor level, core services).
# Only what they need is built (the programs, the engine and the frame probe),
# not the extension module again: the installed package is the one tested.
BUILD=build/native-tests
cmake -S . -B "$BUILD" -G Ninja -DQX_BUILD_TESTS=ON -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target qx_tests
(cd "$BUILD" && ctest --output-on-failure)

# Python tests run against the installed package, not the source tree; the
# frame probe (a test-only extension) comes from the native test build.
export QX_FRAME_PROBE_DIR="$PWD/$BUILD/probe"
cd tests
"$PY" -m pytest -q -p no:cacheprovider "$@"
