"""Every TA-Lib pairing side by side: the ratio table and its median.

For each bench row with a TA-Lib peer it times `batch`, `batch_fast` (where the
class has one) and the peer on the same N rows, interleaved in every
repetition, and keeps each one's minimum (the least disturbed run on a shared
machine). It prints one line per pairing, sorted by best/peer (best: the faster
of batch and batch_fast), then the median and the count above given limits.

    taskset -c 0,1 python3 bench/pairings.py               # every pairing
    taskset -c 0,1 python3 bench/pairings.py --only MOM NATR --reps 15
    python3 bench/pairings.py --hash > digest.txt          # SHA-256 of each row's outputs

--hash prints, instead of times, one digest per row of the exact bytes of
`batch` and `batch_fast` on the N-row bench input (every bench row, paired or
not): a second run after a change, diffed with the first, shows whether any
output bit moved on the long input.
"""

import argparse
import gc
import hashlib
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import run  # noqa: E402


def timed(fn):
    t0 = time.perf_counter_ns()
    res = fn()
    t = time.perf_counter_ns() - t0
    del res
    return t


def measure(row, q, inp, reps):
    """{"batch": ns, "fast": ns or None, "peers": [(peer, ns)]}, minimum per element."""
    cls = getattr(q, row.cls)
    args = inp.batch_args(row)
    n = len(args[0])
    jobs = {"batch": lambda: cls(*row.args, **row.kwargs).batch(*args)}
    if hasattr(cls, "batch_fast"):
        jobs["fast"] = lambda: cls(*row.args, **row.kwargs).batch_fast(*args)
    peers = []
    for k, peer in enumerate(row.peers):
        if peer.lib != "talib":
            continue
        fn = run.peer_callable(peer)
        if isinstance(fn, str):
            continue
        pargs = inp.peer_args(row, peer)
        jobs[("peer", k)] = lambda fn=fn, pargs=pargs: fn(*pargs)
        peers.append((k, peer))
    if not peers:
        return None
    best = {k: float("inf") for k in jobs}
    keys = list(jobs)
    gc.collect()
    gc.disable()
    try:
        for f in jobs.values():  # untimed round: page in, settle the allocator
            f()
        for r in range(reps):
            s = r % len(keys)
            for k in keys[s:] + keys[:s]:
                best[k] = min(best[k], timed(jobs[k]))
    finally:
        gc.enable()
    return {"batch": best["batch"] / n, "fast": best["fast"] / n if "fast" in best else None,
            "peers": [(peer, best[("peer", k)] / n) for k, peer in peers]}


def digest(res):
    h = hashlib.sha256()
    run_cols = res if isinstance(res, list) else [res]
    for v in run_cols:
        if type(v).__name__ == "Matrix":
            h.update(repr(v.shape).encode())
            for r in v:
                h.update(r.tobytes())
        elif hasattr(v, "tobytes"):
            h.update(v.tobytes())
        else:
            h.update(repr(v).encode())
    return h.hexdigest()[:24]


def hash_rows(rows, q, inp):
    for row in rows:
        cls = getattr(q, row.cls, None)
        if cls is None:
            continue
        args = inp.batch_args(row)
        routes = ["batch"] + (["batch_fast"] if hasattr(cls, "batch_fast") else [])
        for route in routes:
            try:
                d = digest(getattr(cls(*row.args, **row.kwargs), route)(*args))
            except Exception as e:
                d = f"raised {type(e).__name__}: {e}"
            print(f"{row.label:<44} {route:<10} {d}", flush=True)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--only", nargs="+", metavar="NAME", help="rows whose class name or label matches")
    p.add_argument("--n", type=int, default=1_000_000)
    p.add_argument("--reps", type=int, default=9, help="timed repetitions; each job's minimum is kept")
    p.add_argument("--hash", action="store_true", help="print output digests instead of times")
    opts = p.parse_args(argv)
    import numpy as np

    import quorix as q

    rows = run.select(run.load_rows(), opts.only)
    inp = run.Inputs(opts.n, 1, 1, False, np)
    if opts.hash:
        hash_rows(rows, q, inp)
        return 0
    found = []
    for row in rows:
        if not hasattr(q, row.cls):
            continue
        res = measure(row, q, inp, opts.reps)
        if res is None:
            continue
        best = min(v for v in (res["batch"], res["fast"]) if v is not None)
        for peer, ns in res["peers"]:
            found.append((best / ns, row.label, peer.name, res["batch"], res["fast"], ns))
        print(f"  {row.label:<40} {best / res['peers'][0][1]:.2f}x", file=sys.stderr, flush=True)
    found.sort(reverse=True)
    print(f"{'class':<40}  {'peer':<28}  {'batch':>6}  {'fast':>6}  {'peer':>6}  {'b/peer':>6}  {'best/p':>6}")
    for ratio, label, name, b, f, ns in found:
        fast = "-" if f is None else f"{f:6.2f}"
        print(f"{label:<40}  {name:<28}  {b:6.2f}  {fast:>6}  {ns:6.2f}  {b / ns:5.2f}x  {ratio:5.2f}x")
    ratios = [r[0] for r in found]
    if ratios:
        print(f"\n{len(ratios)} pairings; median best/peer {statistics.median(ratios):.3f}; "
              f"above 1.5x: {sum(r > 1.5 for r in ratios)}; above 2.0x: {sum(r > 2.0 for r in ratios)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
