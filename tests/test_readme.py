"""Every ```python block of the README runs as written, each on its own, from
the project's root: an example that no longer matches the library fails here."""

import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"
BLOCK = re.compile(r"^```python\n(.*?)^```", re.S | re.M)


def readme_blocks():
    """(first line number, code) of each python block."""
    text = README.read_text(encoding="utf-8")
    return [(text.count("\n", 0, m.start(1)) + 1, m.group(1)) for m in BLOCK.finditer(text)]


def test_readme_has_python_examples():
    assert readme_blocks(), "no ```python block found in README.md"


@pytest.mark.parametrize("line, code", [pytest.param(n, c, id=f"README.md:{n}") for n, c in readme_blocks()])
def test_readme_block_runs(line, code, monkeypatch):
    monkeypatch.chdir(README.parent)
    # Padded so that a traceback names the README's own line.
    exec(compile("\n" * (line - 1) + code, str(README), "exec"), {"__name__": "__readme__"})
