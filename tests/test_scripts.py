"""The setup scripts, run on a copy of scripts/ in a scratch project: a wrong
interpreter is refused before anything is touched, a .venv that cannot serve is
made anew, and the build progress stays short when output is not a terminal.
A one-family configure (QX_ONLY) keeps every source the module links."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
COMMANDS = ("test.sh", "emulated_tests.sh", "quickstart.sh", "sanitize.sh", "bench.sh")


def fake_python(path, version):
    """An executable that answers every call as a Python of `version` would answer
    the version query (enough for the check, and nothing else works)."""
    path.write_text(f"#!/bin/sh\necho {version}\n")
    path.chmod(0o755)
    return path


def scratch_project(tmp_path):
    proj = tmp_path / "proj"
    shutil.copytree(ROOT / "scripts", proj / "scripts")
    shutil.copy(ROOT / "pyproject.toml", proj)
    return proj


def snapshot(path):
    """Every file and link under path with its content (or target)."""
    out = {}
    for p in sorted(path.rglob("*")):
        rel = str(p.relative_to(path))
        out[rel] = os.readlink(p) if p.is_symlink() else (p.read_bytes() if p.is_file() else None)
    return out


def run(proj, command, **env):
    full = {k: v for k, v in os.environ.items() if k != "PYTHON"}
    full.update(env)
    return subprocess.run(["bash", str(proj / "scripts" / command)], env=full, capture_output=True, text=True,
                          timeout=60, stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("command", COMMANDS)
@pytest.mark.parametrize("with_build", [True, False], ids=["existing", "fresh"])
def test_old_interpreter_is_refused_before_anything_changes(tmp_path, command, with_build):
    proj = scratch_project(tmp_path)
    old = fake_python(tmp_path / "python3.10", "3.10")
    if with_build:
        (proj / ".venv" / "bin").mkdir(parents=True)
        (proj / ".venv" / "bin" / "python").symlink_to(sys.executable)
        (proj / ".venv" / ".created-by").write_text("kept\n")
        (proj / "build" / "venv-cp311-abi3-linux_x86_64").mkdir(parents=True)
        (proj / "build" / "venv-cp311-abi3-linux_x86_64" / "CMakeCache.txt").write_text("kept\n")
        (proj / "build" / "native-tests").mkdir()
    before = snapshot(proj)
    t0 = time.monotonic()
    r = run(proj, command, PYTHON=str(old))
    assert r.returncode != 0
    assert time.monotonic() - t0 < 30  # refused at once, not after a build (generous for a loaded machine)
    assert "Python 3.10" in r.stderr and "3.11 or newer" in r.stderr, r.stderr
    assert r.stdout == ""
    assert snapshot(proj) == before


@pytest.mark.parametrize("given, message", [
    ("no-such-python3", "no interpreter 'no-such-python3'"),
    ("/bin/false", "does not run as a Python interpreter"),
])
def test_unusable_interpreter_is_named(tmp_path, given, message):
    proj = scratch_project(tmp_path)
    r = run(proj, "test.sh", PYTHON=given)
    assert r.returncode != 0 and message in r.stderr, r.stderr
    assert sorted(p.name for p in proj.iterdir()) == ["pyproject.toml", "scripts"]


@pytest.mark.parametrize("venv_python", ["too old", "gone"])
def test_unusable_venv_is_made_anew_with_the_default(tmp_path, venv_python):
    proj = scratch_project(tmp_path)
    bin_dir = proj / ".venv" / "bin"
    bin_dir.mkdir(parents=True)
    if venv_python == "too old":
        fake_python(bin_dir / "python", "3.10")
    else:
        (bin_dir / "python").symlink_to(tmp_path / "removed-interpreter")
    (proj / ".venv" / ".created-by").write_text("an interpreter since removed\n")
    # Each scripts' build is made against the interpreter; pip's own build is not theirs.
    build = proj / "build"
    stale = [build / "venv-cp311-abi3-linux_x86_64", build / "native-tests", build / "sanitize",
             build / "setup-sanitize.log", build / "setup-native.log"]
    kept = [build / "cp311-abi3-linux_x86_64" / "CMakeCache.txt", build / "dev" / "CMakeCache.txt"]
    for p in stale:
        if p.suffix == ".log":
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text("old\n")
        else:
            (p / "CMakeCache.txt").parent.mkdir(parents=True)
            (p / "CMakeCache.txt").write_text("old\n")
    for p in kept:
        p.parent.mkdir(parents=True)
        p.write_text("kept\n")
    # Only venv.sh: it makes .venv with python3 (the one running the tests comes first on PATH).
    path = f"{pathlib.Path(sys.executable).parent}:{os.environ['PATH']}"
    env = {k: v for k, v in os.environ.items() if k != "PYTHON"} | {"PATH": path}
    r = subprocess.run(["bash", "-c", 'set -euo pipefail; source scripts/venv.sh; "$PY" -c "import sys; print(sys.version_info >= (3, 11))"'],
                       cwd=proj, env=env, capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stderr
    assert "making it anew" in r.stdout and r.stdout.rstrip().endswith("True"), r.stdout
    assert not [p for p in stale if p.exists()]  # made against the interpreter that went
    assert all(p.read_text() == "kept\n" for p in kept)
    assert (proj / ".venv" / ".created-by").read_text() != "an interpreter since removed\n"


def venv_functions(*names):
    """The named functions of venv.sh, with the marker line they share."""
    source = (ROOT / "scripts" / "venv.sh").read_text()
    marker = next(line for line in source.splitlines() if line.startswith("QX_BUILD_DONE="))
    bodies = []
    for name in names:
        body = source[source.index(name + "() {"):]
        bodies.append(body[: body.index("\n}\n") + 3])
    return marker + "\n" + "".join(bodies)


def progress(text):
    """progress_meter of venv.sh over `text`, its output not a terminal."""
    r = subprocess.run(["bash", "-c", venv_functions("progress_meter") + "progress_meter"],
                       input=text, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout.splitlines()


# Ninja, its output not a terminal, prints a step's line as the step starts: the
# last line it prints is one short of the total.
STEPS = [f"  [{i}/448] Building CXX object x{i}.cpp.o" for i in range(1, 448)]
NOISE = ["-- Configuring done", "  [0/2] Re-checking globbed directories...", "warning: [1/2] is not a counter"]
NINJA_OUTPUT = "\n".join(NOISE[:2] + STEPS[:200] + NOISE[2:] + STEPS[200:]) + "\n"


def test_progress_is_a_few_lines_from_the_build_tools_counter():
    lines = progress(NINJA_OUTPUT)
    assert lines[0] == "  compiled 1/448"
    assert lines[-1] == "  compiled 447/448"  # no word of success: where the build tool stopped counting
    assert 3 <= len(lines) <= 6
    assert all(line.startswith("  compiled ") for line in lines)


@pytest.mark.parametrize("status, last", [(0, "  compiled 448/448"), (1, "  compiled 447/448")])
def test_progress_reaches_the_total_when_the_build_succeeds(tmp_path, status, last):
    log = tmp_path / "setup.log"
    (tmp_path / "ninja_output").write_text(NINJA_OUTPUT)
    r = subprocess.run(["bash", "-c", "set -o pipefail\n" + venv_functions("progress_meter", "with_progress")
                        + f'with_progress {log} bash -c "cat {tmp_path}/ninja_output; exit {status}"'],
                       capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    assert r.returncode == status, r.stderr
    lines = r.stdout.splitlines()
    assert lines[-1] == last and lines.count(last) == 1
    assert log.read_text().startswith(NINJA_OUTPUT)
    if status:
        assert "failed: bash -c" in r.stderr and "---- " + str(log) in r.stderr


def test_progress_says_up_to_date_when_nothing_compiles():
    assert progress("  [0/2] Re-checking globbed directories...\nninja: no work to do.\n") == ["  up to date"]
    assert progress("") == ["  up to date"]


# ---------------------------------------------------------------- one-family builds

CPP = ROOT / "cpp"
FAMILIES = sorted(p.name for p in (CPP / "indicators").iterdir() if p.is_dir() and p.name != "base")
# What the module links in whole whatever QX_ONLY keeps: core, the shared states,
# the frame, the data library and the network library.
ALWAYS = {"qx_native": ["core/*.cpp", "indicators/base/*.cpp"], "qx_frame": ["bindings/python/*.cpp"],
          "qx_data": ["data/*.cpp"], "qx_live": ["data/live/*.cpp"],
          "_quorix": ["bindings/python/module.cpp", "bindings/python/data/*.cpp"]}
INDICATOR_INCLUDE = re.compile(r'^\s*#\s*include\s*"(indicators/([A-Za-z0-9_]+)/[^"]+)"', re.M)


def cpp_files(*patterns):
    return {str(p.relative_to(CPP)) for pattern in patterns for p in CPP.glob(pattern)
            if not (p.name == "module.cpp" and pattern == "bindings/python/*.cpp")}


def configured_sources(build, only):
    """{target: sources relative to cpp/} of a configure (no build) with
    -DQX_ONLY=only, as cmake's file API reports the targets."""
    query = build / ".cmake" / "api" / "v1" / "query" / "codemodel-v2"
    query.parent.mkdir(parents=True, exist_ok=True)
    query.touch()
    bin_dir = pathlib.Path(sys.executable).parent
    cmake = shutil.which("cmake", path=f"{bin_dir}:{os.environ['PATH']}")
    ninja = shutil.which("ninja", path=f"{bin_dir}:{os.environ['PATH']}")
    r = subprocess.run([cmake, "-S", str(ROOT), "-B", str(build), "-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}",
                        f"-DPython_EXECUTABLE={sys.executable}", f"-DQX_ONLY={only}"],
                       capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stdout + r.stderr
    reply = build / ".cmake" / "api" / "v1" / "reply"
    index = json.loads(sorted(reply.glob("index-*.json"))[-1].read_text())
    model = json.loads((reply / index["reply"]["codemodel-v2"]["jsonFile"]).read_text())
    out = {}
    for target in model["configurations"][0]["targets"]:
        detail = json.loads((reply / target["jsonFile"]).read_text())
        out[target["name"]] = {str((ROOT / s["path"]).resolve().relative_to(CPP)) for s in detail.get("sources", ())
                               if s["path"].endswith(".cpp")}
    return out


def included_families(sources):
    """The indicator families `sources` include, directly or through headers."""
    seen, families, todo = set(), set(), list(sources)
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        for header, family in INDICATOR_INCLUDE.findall((CPP / path).read_text(encoding="utf-8")):
            families.add(family)
            todo.append(header)
    return families


def test_one_family_build_keeps_what_the_module_links(tmp_path):
    """-DQX_ONLY=<family> configures a module with the family's classes and
    every source its code reaches: what is always linked, and each indicator
    family a kept file includes, whole. The same build directory is configured
    again for each family, as a developer switching families would."""
    for family in FAMILIES:
        targets = configured_sources(tmp_path / "build", family)
        for target, patterns in ALWAYS.items():
            assert cpp_files(*patterns) <= targets[target], (family, target)
        assert cpp_files(f"bindings/python/{family}/*.cpp") <= targets["_quorix"], family
        assert cpp_files(f"indicators/{family}/**/*.cpp") <= targets["qx_native"], family
        for reached in included_families(targets["qx_native"] | targets["_quorix"]):
            assert cpp_files(f"indicators/{reached}/**/*.cpp") <= targets["qx_native"], (family, reached)
        # The rest of the module is left out: a one-family build is a smaller build.
        assert targets["qx_native"] < cpp_files("core/*.cpp", "indicators/**/*.cpp"), family
