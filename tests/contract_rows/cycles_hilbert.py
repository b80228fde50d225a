import quorix as q
from contract import Row
from contract import exempt, FILTER

ROWS = [
    Row(q.HT_PHASOR, (), outputs=2, repr="HT_PHASOR()", warmup=22, signature="()", getters={},
        docs={"update": "Returns `(inphase, quadrature)` or `None` during warmup.",
              "batch": "Batch over a series of closes. Returns a 2D array of shape `(n, 2)`\n"
                       "with columns `[inphase, quadrature]`. Warmup rows are NaN."}),
    Row(q.HilbertDominantCycle, (), repr="HilbertDominantCycle()", warmup=50, fast="exact", signature="()",
        getters={"value": None}),
    Row(q.HT_DCPHASE, (), repr="HT_DCPHASE()", warmup=50, fast="exact", signature="()", getters={"value": None}),
    Row(q.HT_TRENDMODE, (), repr="HT_TRENDMODE()", warmup=50, fast="exact", signature="()",
        getters={"value": None}),
    Row(q.AdaptiveCycle, (), repr="AdaptiveCycle()", warmup=50, fast="exact", signature="()",
        getters={"value": None}),
    Row(q.SineWave, (), repr="SineWave()", warmup=50, fast="exact", signature="()",
        getters={"value": None, "lead": 0.0}),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.HT_PHASOR: FILTER,
        q.HilbertDominantCycle: FILTER,
        q.HT_DCPHASE: FILTER,
        q.HT_TRENDMODE: FILTER,
        q.AdaptiveCycle: FILTER,
        q.SineWave: FILTER,
    },
)
