#!/usr/bin/env bash
# Builds quorix into the project's .venv and runs the quickstart example on the
# bundled sample data. PYTHON picks the interpreter that creates .venv.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/venv.sh
source scripts/system_deps.sh
venv_require "scikit-build-core>=0.10" cmake ninja
venv_install_quorix
"$PY" examples/quickstart.py
