#!/usr/bin/env bash
# Installs quorix and runs the quickstart example on the bundled sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
"$PY" -m pip install --quiet --upgrade pip
"$PY" -m pip install --quiet .
"$PY" examples/quickstart.py
