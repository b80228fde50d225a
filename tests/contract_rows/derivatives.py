import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, DerivativesInput, Row
from contract import exempt, CUMULATIVE
from contract import WINDOW_OF_ONE

FUNDING = DerivativesInput("funding_rate")
OI = DerivativesInput("open_interest")
APR = "invalid parameter: intervals_per_year must be finite and positive"


def window_errors(name):
    """A window of 0 and one past MAX_PERIOD, then values that do not convert."""
    return [((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX), ((-1,), OverflowError, None, name),
            ({name: 2.0}, TypeError, None, name)]


def plain(cls, *names, checked=True, **kw):
    """A class without parameters over the named inputs."""
    name = cls.__name__
    return Row(cls, (), kind=DerivativesInput(*names, checked=checked), repr=f"{name}()", warmup=1, signature="()", getters={},
               **kw)


def windowed(cls, param, kind, warmup, window=5):
    name = cls.__name__
    return [
        Row(cls, (window,), kind=kind, repr=f"{name}({param}={window})", warmup=warmup(window),
            signature=f"({param})", getters={}, errors=window_errors(param),
            accepted=[((1,), warmup(1)), ((MAX_PERIOD,), warmup(MAX_PERIOD))]),
        Row(cls, (1,), kind=kind, repr=f"{name}({param}=1)", warmup=warmup(1)),
        Row(cls, (48,), kind=kind, repr=f"{name}({param}=48)", warmup=warmup(48), n=500),
    ]


ROWS = [
    # funding
    plain(q.FundingRate, "funding_rate"),
    *windowed(q.FundingRateMean, "window", FUNDING, lambda w: w),
    *windowed(q.FundingRateZScore, "window", FUNDING, lambda w: w),
    Row(q.FundingImpliedApr, (1095.0,), kind=FUNDING, repr="FundingImpliedApr(intervals_per_year=1095)", warmup=1,
        signature="(intervals_per_year)", getters={},
        errors=[((0.0,), ValueError, APR), ((-0.0,), ValueError, APR), ((-3.0,), ValueError, APR),
                ((float("inf"),), ValueError, APR), ((float("nan"),), ValueError, APR),
                (("x",), TypeError, None, "intervals_per_year")],
        accepted=[((5e-324,), 1), ((3,), 1)]),
    Row(q.FundingImpliedApr, (0.5,), kind=FUNDING, repr="FundingImpliedApr(intervals_per_year=0.5)", warmup=1),
    # basis
    plain(q.FundingBasis, "mark_price", "index_price"),
    plain(q.PerpetualPremiumIndex, "mark_price", "index_price"),
    plain(q.TermStructureBasis, "futures_price", "index_price"),
    plain(q.CalendarSpread, "futures_price", "mark_price"),
    # open interest
    *windowed(q.OIPriceDivergence, "window", DerivativesInput("open_interest", "mark_price"), lambda w: w + 1),
    plain(q.OIWeighted, "mark_price", "open_interest"),
    Row(q.OpenInterestDelta, (), kind=OI, repr="OpenInterestDelta()", warmup=2, signature="()", getters={}),
    *windowed(q.OpenInterestMomentum, "period", OI, lambda p: p + 1),
    plain(q.OiToVolumeRatio, "open_interest", "taker_buy_volume", "taker_sell_volume"),
    plain(q.EstimatedLeverageRatio, "open_interest", "exchange_reserve", checked=False,
          docs={"batch": "Batch over two equally-sized series: `open_interest` and `exchange_reserve`."}),
    # positioning
    plain(q.LongShortRatio, "long_size", "short_size"),
    plain(q.TakerBuySellRatio, "taker_buy_volume", "taker_sell_volume"),
    plain(q.LiquidationFeatures, "long_liquidation", "short_liquidation", outputs=5,
          docs={"update": "Returns `(long, short, net, total, imbalance)` or None during warmup."}),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.OIWeighted: CUMULATIVE},
    one_value={
        q.FundingRateZScore: {(1,): WINDOW_OF_ONE},
    },
)
