#!/usr/bin/env python3
"""Fails when an include points up the layers.

bindings -> data -> core and bindings -> indicators -> core. Inside indicators,
`base` (states that several families embed) sits under every family, and a
family includes only core, base and the families before it in FAMILY_ORDER.
Nothing outside bindings includes Python.h. TLS, event-loop and JSON library
headers (OpenSSL, Boost, nlohmann) are included only by the network library,
cpp/data/live, and its native tests.
"""
import re
import sys
from pathlib import Path

FAMILY_ORDER = [
    "moving_averages", "momentum", "volatility", "trend", "volume", "cycles", "statistics", "risk",
    "candles", "chart_patterns", "demark", "sessions", "bars", "order_flow",
]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


NETWORK_HEADERS = ("openssl/", "boost/", "nlohmann/")


def allowed(src, target):
    """Whether file `src` (relative to cpp/) may include `target`."""
    layer = src.parts[0]
    tlayer = target.split("/")[0]
    if target.startswith(NETWORK_HEADERS):
        return src.parts[:2] == ("data", "live") or (layer == "tests" and src.name.startswith("test_data_live_"))
    if target in ("Python.h",) or target.startswith("bindings/"):
        return layer in ("bindings", "tests") and (target != "Python.h" or layer == "bindings" or "probe" in src.name)
    if tlayer not in ("core", "indicators", "data"):
        return True  # system and standard headers
    if layer == "core":
        return tlayer == "core"
    if layer == "data":
        return tlayer in ("core", "data")
    if layer == "indicators":
        if tlayer == "core":
            return True
        if tlayer != "indicators":
            return False
        fam, tfam = src.parts[1], target.split("/")[1]
        if tfam == "base":
            return True
        if fam == "base":
            return False
        if fam not in FAMILY_ORDER or tfam not in FAMILY_ORDER:
            return False
        return FAMILY_ORDER.index(tfam) <= FAMILY_ORDER.index(fam)
    return True  # bindings and tests may include anything below them


def main():
    root = Path(__file__).resolve().parent.parent / "cpp"
    bad = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h"):
            continue
        rel = path.relative_to(root)
        for lineno, line in enumerate(path.read_text().splitlines(), 1):
            m = INCLUDE.match(line)
            if m and not allowed(rel, m.group(1)):
                bad.append(f"cpp/{rel}:{lineno}: includes {m.group(1)}")
    if bad:
        print("includes that point up the layers:")
        print("\n".join(bad))
        return 1
    print("includes point down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
