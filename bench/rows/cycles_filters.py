"""Cycle filters: two-pole smoothers and high-pass, decyclers, band-pass,
empirical mode decomposition, reflex/trendflex, Fisher transforms and the
cycle oscillators. TA-Lib has none of these quantities."""

from . import row

ROWS = [
    row("SuperSmoother", 10, fast=True),
    row("HIGHPASS", 48, fast=True),
    row("RoofingFilter", 10, 48, fast=True),
    row("Decycler", 48, fast=True),
    row("DecyclerOscillator", 10, 48, fast=True),
    row("EVENBETTERSINE", 40, 10, fast=True),
    row("BANDPASS", 20, 0.3, fast=True),
    row("EmpiricalModeDecomposition", 20, 0.1, fast=True),
    row("REFLEX", 20, fast=True),
    row("TRENDFLEX", 20, fast=True),
    row("UNIVERSALOSC", 20, fast=True),
    row("FisherTransform", 10, fast=True),
    row("InverseFisherTransform", 1.0, fast=True),
    row("EhlersStochastic", 20, fast=True),
    row("CyberneticCycle", 10, fast=True),
    row("InstantaneousTrendline", 10, fast=True),
    row("CenterOfGravity", 10, fast=True),
]
