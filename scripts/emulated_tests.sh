#!/usr/bin/env bash
# Runs the native test programs as on processors this machine may not be, under
# QEMU's user-mode emulator: `-cpu Haswell` (AVX2 and FMA, no AVX-512) and
# `-cpu Nehalem` (no AVX at all). The library's probe then gives the lower
# level itself, so each level's kernels, and the baseline code around them, run
# for real as on such a processor. A program that forces a level above the
# probe, or code compiled for a higher level that leaks outside its kernels,
# fails here.
#
# .ci/run calls it after ./scripts/test.sh; by hand it builds the native tests
# first (as test.sh does, into build/native-tests) and installs the Debian
# package qemu-user when it is missing (apt-get, through sudo when not root).
# The programs labelled `timing` in CMakeLists.txt check elapsed wall-clock
# time, which emulation stretches: they run natively only, in test.sh.
# Each program runs only the level the emulated processor's probe gives
# (QX_TEST_LEVELS=top): a level below it is the same code the other model
# runs as its own, and test.sh forces every level this machine runs.
#
# Arguments: the QEMU CPU models (default: Haswell Nehalem). The programs run
# in parallel, one per core; each one's output goes to
# build/emulated/<model>/<program>.log, shown when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/venv.sh
source scripts/system_deps.sh
system_packages_install qemu-user
if ! command -v qemu-x86_64 >/dev/null 2>&1; then
    echo "qemu-x86_64 not found: install QEMU's user-mode emulator (the Debian package qemu-user)" >&2
    exit 1
fi
venv_require cmake ninja
# Its own log: after test.sh (in .ci/run) build/setup-native.log keeps the
# build that compiled, whose diagnostics .ci/run and a look by hand read.
native_tests_build native-emulated

MODELS=("$@")
[ "${#MODELS[@]}" -eq 0 ] && MODELS=(Haswell Nehalem)
BUILD="$ROOT/$QX_NATIVE_BUILD"
LOGS="$ROOT/build/emulated"
# The programs not labelled `timing`, the longest first by ctest's record of
# their native run times (when there is one), so that the last to start are short.
mapfile -t PROGRAMS < <(cd "$BUILD" && ctest --show-only=json-v1 -LE timing | "$PY" -c '
import json, sys
cost = {}
try:
    for line in open("Testing/Temporary/CTestCostData.txt"):
        f = line.split()
        if len(f) == 3:
            cost[f[0]] = float(f[2])
except OSError:
    pass
tests = json.load(sys.stdin)["tests"]
tests.sort(key=lambda t: -cost.get(t["name"], 0.0))
print("\n".join(t["command"][0] for t in tests))')
[ "${#PROGRAMS[@]}" -gt 0 ] || { echo "no native test programs found in $QX_NATIVE_BUILD" >&2; exit 1; }
rm -rf "$LOGS"
for model in "${MODELS[@]}"; do mkdir -p "$LOGS/$model"; done

# One program under one model; its line says how it went and how long it took.
run_emulated() {
    local model=$1 program=$2 name rc=0 start=$SECONDS
    name=$(basename "$program")
    (cd "$BUILD" && timeout 1500 qemu-x86_64 -cpu "$model" "$program") >"$LOGS/$model/$name.log" 2>&1 || rc=$?
    if [ "$rc" -eq 0 ]; then
        printf '  %-8s %-32s passed  %4d s\n' "$model" "$name" $((SECONDS - start))
    else
        printf '  %-8s %-32s FAILED  %4d s (exit %d)\n' "$model" "$name" $((SECONDS - start)) "$rc"
        : >"$LOGS/$model/$name.failed"
        return 1
    fi
}
export -f run_emulated
export BUILD LOGS

echo "running ${#PROGRAMS[@]} native test programs under qemu-x86_64 -cpu ${MODELS[*]} ($(nproc) at a time)"
start=$SECONDS
rc=0
for program in "${PROGRAMS[@]}"; do
    for model in "${MODELS[@]}"; do printf '%s\n%s\n' "$model" "$program"; done
done | QX_TEST_LEVELS=top xargs -d '\n' -n 2 -P "$(nproc)" bash -c 'run_emulated "$@"' _ || rc=$?
echo "emulated runs took $((SECONDS - start)) s"
if [ "$rc" -ne 0 ]; then
    for failed in "$LOGS"/*/*.failed; do
        log=${failed%.failed}.log
        echo "---- ${log#"$ROOT/"} (last lines) ----" >&2
        tail -n 40 "$log" >&2
    done
    echo "native tests under emulation: failed" >&2
    exit 1
fi
echo "native tests under emulation: all passed"
