#!/usr/bin/env bash
# Builds the module and the native tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs both test suites against that build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/venv.sh
source scripts/system_deps.sh
mapfile -t TEST_EXTRA < <(venv_extra test)
venv_require "scikit-build-core>=0.10" cmake ninja "${TEST_EXTRA[@]}"
BUILD=build/sanitize
echo "building quorix and the native tests with sanitizers (log: build/setup-sanitize.log)"
LOG=$(step_log sanitize)
quietly "$LOG" cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE=ON -DQX_BUILD_TESTS=ON \
        -DQX_DEV_PACKAGE_DIR="$PWD/$BUILD/pkg" -DPython_EXECUTABLE="$PY"
with_progress "$LOG" cmake --build "$BUILD" --parallel "$(nproc)"
(cd "$BUILD" && ctest --output-on-failure)
# The interpreter itself is not instrumented: preload the runtime and ignore its own leaks.
export LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
# Huge windows must fail as MemoryError, not abort inside the sanitizer allocator.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QX_FRAME_PROBE_DIR="$PWD/$BUILD/probe"
cd tests
PYTHONPATH="$PWD/../$BUILD/pkg:$PWD" "$PY" -m pytest -q -p no:cacheprovider -n auto --dist worksteal -m "not huge_alloc" "$@"
