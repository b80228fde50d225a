import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, CrossSectionInput, Row
from contract import exempt, CUMULATIVE, RECURSIVE

CROSS = CrossSectionInput()


def plain(cls, kind=CROSS):
    """A class without parameters: ready after its first tick."""
    name = cls.__name__
    return Row(cls, (), kind=kind, repr=f"{name}()", warmup=1, signature="()", getters={})


def with_period(cls, period=4):
    name = cls.__name__
    return [
        Row(cls, (period,), kind=CROSS, repr=f"{name}(period={period})", warmup=period, signature="(period)",
            getters={},
            errors=[((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX),
                    ((-1,), OverflowError, None, "period"), ({"period": 2.0}, TypeError, None, "period")],
            accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)]),
        Row(cls, (1,), kind=CROSS, repr=f"{name}(period=1)", warmup=1),
    ]


ROWS = [
    # advance/decline
    plain(q.AdvanceDecline),
    plain(q.AdvanceDeclineRatio),
    plain(q.AbsoluteBreadthIndex),
    plain(q.Trin),
    plain(q.UpDownVolumeRatio),
    plain(q.McClellanOscillator),
    plain(q.McClellanSummationIndex),
    *with_period(q.BreadthThrust),
    # new highs and lows
    plain(q.NewHighsNewLows),
    *with_period(q.HighLowIndex),
    # volume lines and participation
    plain(q.AdVolumeLine),
    plain(q.CumulativeVolumeIndex),
    plain(q.TickIndex),
    plain(q.PercentAboveMa, CrossSectionInput("above_ma")),
    plain(q.BullishPercentIndex, CrossSectionInput("on_buy_signal")),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.AdvanceDecline: CUMULATIVE,
        q.McClellanOscillator: RECURSIVE,
        q.McClellanSummationIndex: CUMULATIVE,
        q.BreadthThrust: RECURSIVE,
        q.AdVolumeLine: CUMULATIVE,
        q.CumulativeVolumeIndex: CUMULATIVE,
    },
)
