# Sourced by quickstart.sh and test.sh: the project-local virtual environment.
#
# `.venv` (ignored by git) is created on the first run with $PYTHON (default
# python3); later runs reuse it, and setting PYTHON to another interpreter
# makes it anew. Nothing is installed outside it. Command output goes to
# build/setup.log and is shown only when a step fails.

ROOT=$(pwd)
VENV="$ROOT/.venv"
LOG="$ROOT/build/setup.log"
mkdir -p "$ROOT/build"

# Runs "$@" with its output in the log; on failure shows the log and stops.
quietly() {
    if ! "$@" >"$LOG" 2>&1; then
        echo "failed: $*" >&2
        echo "---- $LOG ----" >&2
        cat "$LOG" >&2
        exit 1
    fi
}

venv_interpreter() { "$1" -c 'import sys; print(sys.executable, sys.version)'; }

venv_create() {
    local py=${PYTHON:-python3}
    if ! command -v "$py" >/dev/null 2>&1; then
        echo "no interpreter '$py': set PYTHON to a Python 3.11 or newer" >&2
        exit 1
    fi
    local want
    want=$(venv_interpreter "$py")
    if [ -x "$VENV/bin/python" ] && [ -f "$VENV/.created-by" ]; then
        # Kept unless PYTHON names a different interpreter than the one that made it.
        if [ -z "${PYTHON:-}" ] || [ "$(cat "$VENV/.created-by")" = "$want" ]; then
            return
        fi
    fi
    echo "creating .venv with $py"
    # Build directories configured for the previous interpreter go with it.
    rm -rf "$VENV" "$ROOT"/build/cp3*-* "$ROOT/build/native-tests" "$ROOT/build/sanitize"
    if ! "$py" -m venv "$VENV" >"$LOG" 2>&1; then
        cat "$LOG" >&2
        echo "could not create .venv with $py (on Debian and Ubuntu: apt install python3-venv)" >&2
        exit 1
    fi
    echo "$want" >"$VENV/.created-by"
}

# pip install into the venv, skipped when the same set was installed before
# (the stamp also changes with pyproject.toml).
venv_require() {
    local stamp="$VENV/.requirements"
    local key
    key="$* $(cksum <"$ROOT/pyproject.toml")"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
        return
    fi
    echo "installing into .venv: $*"
    quietly "$VENV/bin/python" -m pip install --disable-pip-version-check "$@"
    echo "$key" >"$stamp"
}

# The requirements of an optional-dependency group of pyproject.toml, one per
# line (installed on their own, so that the project is not built twice).
venv_extra() {
    "$PY" -c 'import sys, tomllib; print("\n".join(tomllib.load(open("pyproject.toml", "rb"))["project"]["optional-dependencies"][sys.argv[1]]))' "$1"
}

# Builds and installs quorix into the venv. The build requirements live in the
# venv and the build directory (build/<wheel tag>, see pyproject.toml) is kept,
# so a second run only recompiles what changed.
venv_install_quorix() {
    echo "building quorix (log: build/setup.log)"
    quietly "$VENV/bin/python" -m pip install --disable-pip-version-check --no-build-isolation --no-deps "$ROOT"
}

venv_create
PY="$VENV/bin/python"
export PATH="$VENV/bin:$PATH"
