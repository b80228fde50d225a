import quorix as q
from contract import ZERO, Row
from contract import exempt, FILTER

AVG = "invalid period: autocorrelation periodogram needs AvgLength < min_period < max_period"
LP = "invalid period: lp_period must be strictly less than hp_period"

ROWS = [
    Row(q.AUTOCORRPGRAM, (), repr="AUTOCORRPGRAM(min_period=10, max_period=48)", name="AutocorrelationPeriodogram",
        warmup=51, fast="exact", signature="(min_period=10, max_period=48)",
        getters={"value": None, "periods": (10, 48)},
        accepted=[((4, 11), 14), ((4, 258), 261), ((4, 259), 262), ((10, 2**20), 2**20 + 3)],  # no upper test
        errors=[((0, 48), ValueError, ZERO), ((10, 0), ValueError, ZERO), ((0, 0), ValueError, ZERO),
                ((3, 48), ValueError, AVG), ((10, 10), ValueError, AVG), ((11, 10), ValueError, AVG),
                ((3, 0), ValueError, ZERO), ((4, 10), ValueError, LP), ((2, 10), ValueError, AVG),
                ((-1, 0), OverflowError, None, "min_period"),  # both convert before any check
                ((0, -1), OverflowError, None, "max_period"),
                ((10, 2**64 - 1), MemoryError, None), ((10, 2**62), MemoryError, None)]),
    Row(q.AUTOCORRPGRAM, (4, 12), repr="AUTOCORRPGRAM(min_period=4, max_period=12)", name="AutocorrelationPeriodogram",
        warmup=15, fast="exact"),
    Row(q.AUTOCORRPGRAM, (4, 259), repr="AUTOCORRPGRAM(min_period=4, max_period=259)",
        name="AutocorrelationPeriodogram", warmup=262, fast="exact", n=300),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.AUTOCORRPGRAM: FILTER},
)
