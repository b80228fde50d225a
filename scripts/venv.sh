# Sourced first by quickstart.sh, test.sh, emulated_tests.sh, sanitize.sh and
# bench.sh: the project-local virtual environment.
#
# `.venv` (ignored by git) is created on the first run with $PYTHON (default
# python3); later runs reuse it, and setting PYTHON to another interpreter
# makes it anew. A `.venv` whose interpreter no longer runs, or is older than
# the oldest Python quorix supports, is made anew too. The interpreter is
# checked before anything is changed, so a wrong PYTHON leaves `.venv` and
# `build/` as they were. Nothing is installed outside `.venv`.
#
# Each step keeps its full output in a log of its own, build/setup-<step>.log,
# shown only when the step fails; long builds show their progress (compiled
# files out of the total) on one line on a terminal, as a few lines otherwise.

ROOT=$(pwd)
VENV="$ROOT/.venv"
QX_PYTHON_FLOOR=3.11

# "3.11" for an interpreter that runs, nothing for one that does not.
python_version() {
    "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null </dev/null || true
}

# True when version $1 ("3.10", "3.12") is at least the floor.
python_version_ok() {
    local major=${1%%.*} minor=${1#*.} fmajor=${QX_PYTHON_FLOOR%%.*} fminor=${QX_PYTHON_FLOOR#*.}
    [ -n "$1" ] && { [ "$major" -gt "$fmajor" ] || { [ "$major" -eq "$fmajor" ] && [ "$minor" -ge "$fminor" ]; }; }
}

# Stops with a clear message unless $1 names a Python at or above the floor.
python_check() {
    local py=$1 version
    if ! command -v "$py" >/dev/null 2>&1; then
        echo "no interpreter '$py': set PYTHON to a Python $QX_PYTHON_FLOOR or newer" >&2
        exit 1
    fi
    version=$(python_version "$py")
    if [ -z "$version" ]; then
        local why
        why=$("$py" -c 'import sys' 2>&1 </dev/null | head -n 1 || true)
        echo "'$py' does not run as a Python interpreter${why:+ ($why)}: set PYTHON to a Python $QX_PYTHON_FLOOR or newer" >&2
        exit 1
    fi
    if ! python_version_ok "$version"; then
        echo "'$py' is Python $version; quorix needs Python $QX_PYTHON_FLOOR or newer:" \
             "set PYTHON to one (for example PYTHON=python3.12); .venv and build/ are left as they were" >&2
        exit 1
    fi
}

venv_interpreter() { "$1" -c 'import sys; print(sys.executable, sys.version)'; }

# Runs "$@" with its output added to the log $1; on failure shows the log and stops.
quietly() {
    local log=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        echo "failed: $*" >&2
        echo "---- $log ----" >&2
        cat "$log" >&2
        exit 1
    fi
}

# Starts the log of step $1 and prints its path (build/setup-<step>.log).
step_log() {
    local log="$ROOT/build/setup-$1.log"
    : >"$log"
    echo "$log"
}

# The line with_progress adds after the build command has succeeded.
QX_BUILD_DONE="-- quorix: build command finished"

# Reads build output on stdin and shows the build tool's own counter ("[12/448]"
# at the start of a line, as ninja prints it): one line rewritten in place on a
# terminal, a line at each quarter of the way otherwise. Prints "up to date"
# when nothing was compiled. Ninja prints a step's line as the step starts when
# its output is not a terminal, so its last line is one short of the total (the
# final link is still running); the line QX_BUILD_DONE, which follows only a
# build that succeeded, completes the count.
progress_meter() {
    local line n=0 total=0 quarter last_total=0 next=0 shown=0 compiled=0 tty=0 printed=
    local counter='^[[:space:]]*\[([0-9]+)/([0-9]+)\] '
    if [ -t 1 ]; then tty=1; fi
    while IFS= read -r line; do
        if [ "$line" = "$QX_BUILD_DONE" ]; then
            [ "$compiled" -eq 1 ] && n=$total
            continue
        fi
        [[ $line =~ $counter ]] || continue
        [ "${BASH_REMATCH[1]}" -gt 0 ] || continue
        n=${BASH_REMATCH[1]}
        total=${BASH_REMATCH[2]}
        compiled=1
        if [ "$total" -ne "$last_total" ]; then  # a new build-tool run (or a regeneration)
            last_total=$total
            next=0
        fi
        if [ "$tty" -eq 1 ]; then
            printf '\r\033[K  compiled %d/%d' "$n" "$total"
            shown=1
        elif [ "$n" -ge "$next" ]; then
            # Plain output (a log, CI): one line at each quarter and at the end.
            printf '  compiled %d/%d\n' "$n" "$total"
            printed="$n/$total"
            quarter=$(((total + 3) / 4))
            next=$(((n / quarter + 1) * quarter))
            if [ "$n" -ge "$total" ]; then
                next=$((total + 1))
            elif [ "$next" -gt "$total" ]; then
                next=$total
            fi
        fi
    done
    if [ "$shown" -eq 1 ]; then
        printf '\r\033[K  compiled %d/%d\n' "$n" "$total"
    elif [ "$compiled" -eq 1 ] && [ "$printed" != "$n/$total" ]; then
        printf '  compiled %d/%d\n' "$n" "$total"  # the end, or where the build tool stopped counting
    fi
    if [ "$compiled" -eq 0 ]; then echo "  up to date"; fi
}

# Runs the build command "$@" with its output in the log $1 and its progress on
# the terminal; on failure shows the log and stops.
with_progress() {
    local log=$1 rc=0
    shift
    { { NINJA_STATUS='[%f/%t] ' "$@" 2>&1 && echo "$QX_BUILD_DONE"; } | tee -a "$log" | progress_meter; } || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "failed: $*" >&2
        echo "---- $log ----" >&2
        cat "$log" >&2
        exit 1
    fi
}

# Keeps a working .venv, or makes it anew with the interpreter asked for.
venv_create() {
    # A PYTHON that cannot serve is refused before anything is touched.
    [ -n "${PYTHON:-}" ] && python_check "$PYTHON"
    local py=${PYTHON:-python3}
    if [ -f "$VENV/.created-by" ]; then
        local have
        have=$(python_version "$VENV/bin/python")
        if python_version_ok "$have"; then
            # Kept unless PYTHON names a different interpreter than the one that made it.
            if [ -z "${PYTHON:-}" ] || [ "$(cat "$VENV/.created-by")" = "$(venv_interpreter "$py")" ]; then
                return
            fi
        elif [ -n "$have" ]; then
            echo ".venv holds Python $have, older than $QX_PYTHON_FLOOR: making it anew"
        else
            echo ".venv's interpreter no longer runs: making it anew"
        fi
    fi
    [ -z "${PYTHON:-}" ] && python_check "$py"
    local want
    want=$(venv_interpreter "$py")
    echo "creating .venv with $py"
    mkdir -p "$ROOT/build"
    # The builds made against the previous interpreter go with it, and their logs:
    # each is configured with that interpreter (its headers, and the extension
    # suffix of the test module). A `pip install .` build (build/<wheel tag>) is
    # not the scripts' own and stays.
    rm -rf "$VENV" "$ROOT"/build/venv-* "$ROOT/build/native-tests" "$ROOT/build/sanitize" "$ROOT"/build/setup-*.log
    local log
    log=$(step_log venv)
    if ! "$py" -m venv "$VENV" >>"$log" 2>&1; then
        cat "$log" >&2
        echo "could not create .venv with $py (on Debian and Ubuntu: apt install python3-venv)" >&2
        exit 1
    fi
    echo "$want" >"$VENV/.created-by"
}

# pip install into the venv, skipped when the same set was installed before
# (the stamp also changes with pyproject.toml). Each set has its own stamp, so
# the test and bench commands can take turns without reinstalling.
venv_require() {
    local stamp
    stamp="$VENV/.requirements-$(printf '%s\n' "$@" | cksum | cut -d' ' -f1)"
    local key
    key="$* $(cksum <"$ROOT/pyproject.toml")"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
        return
    fi
    echo "installing into .venv: $*"
    quietly "$(step_log requirements)" "$VENV/bin/python" -m pip install --disable-pip-version-check "$@"
    echo "$key" >"$stamp"
}

# The requirements of an optional-dependency group of pyproject.toml, one per
# line (installed on their own, so that the project is not built twice).
venv_extra() {
    "$PY" -c 'import sys, tomllib; print("\n".join(tomllib.load(open("pyproject.toml", "rb"))["project"]["optional-dependencies"][sys.argv[1]]))' "$1"
}

# Builds and installs quorix into the venv. The build requirements live in the
# venv and the build directory is kept, so a second run only recompiles what
# changed. It is the scripts' own, build/venv-<wheel tag>: a `pip install .`
# into another environment builds in build/<wheel tag> (pyproject.toml) with
# another interpreter and build tools, and sharing one directory would make
# each recompile everything the other built. pip is verbose so that the build
# tool's counter reaches the progress line; all of it goes to the log.
venv_install_quorix() {
    echo "building quorix (log: build/setup-quorix.log)"
    with_progress "$(step_log quorix)" \
        "$VENV/bin/python" -m pip install -v --disable-pip-version-check --no-build-isolation --no-deps \
        --config-settings=build-dir="build/venv-{wheel_tag}" "$ROOT"
}

# The native test programs and the frame probe, in build/native-tests. Only
# what they need is built (the programs, the engine and the probe), not the
# extension module again: the installed package is the one the Python tests
# test. Needs cmake and ninja in .venv (venv_require). $1 names the step's log
# (default native, build/setup-native.log): a later caller of the same build
# (emulated_tests.sh, after test.sh in .ci/run) logs under a name of its own,
# so its "no work to do" does not overwrite the log of the build that compiled.
QX_NATIVE_BUILD=build/native-tests
native_tests_build() {
    local step=${1:-native} log
    echo "building the native tests (log: build/setup-$step.log)"
    log=$(step_log "$step")
    quietly "$log" cmake -S "$ROOT" -B "$ROOT/$QX_NATIVE_BUILD" -G Ninja -DQX_BUILD_TESTS=ON -DPython_EXECUTABLE="$PY"
    with_progress "$log" cmake --build "$ROOT/$QX_NATIVE_BUILD" --parallel "$(nproc)" --target qx_tests
}

venv_create
mkdir -p "$ROOT/build"
PY="$VENV/bin/python"
export PATH="$VENV/bin:$PATH"
