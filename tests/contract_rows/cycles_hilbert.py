import quorix as q
from contract import Row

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
