#!/usr/bin/env bash
# Builds quorix into the project's .venv with its test dependencies, then runs
# the native tests and the Python tests (on every core). PYTHON picks the
# interpreter that creates .venv; arguments are passed to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/venv.sh
source scripts/system_deps.sh
mapfile -t TEST_EXTRA < <(venv_extra test)
venv_require "scikit-build-core>=0.10" cmake ninja "${TEST_EXTRA[@]}"
venv_install_quorix

# Native test programs (kernels at every processor level this one runs, core
# services, the network code). scripts/emulated_tests.sh runs them again as on
# processors without AVX-512 and without AVX.
native_tests_build
BUILD=$QX_NATIVE_BUILD
(cd "$BUILD" && ctest --output-on-failure)

# Python tests run against the installed package, not the source tree; the
# frame probe (a test-only extension) and the library that makes operator new
# fail on command (preloaded by tests/test_alloc_failures.py into its child
# interpreters) come from the native test build.
# pytest-xdist spreads them over the cores; work stealing keeps the other
# workers busy while one sits in a network test that mostly waits on a timeout.
export QX_FRAME_PROBE_DIR="$PWD/$BUILD/probe"
export QX_FAIL_NEW_DIR="$PWD/$BUILD/fail_new"
cd tests
"$PY" -m pytest -q -p no:cacheprovider -n auto --dist worksteal "$@"
