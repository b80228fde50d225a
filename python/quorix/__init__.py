"""quorix: streaming technical-analysis indicators with a C++ engine."""

from quorix import _quorix
from quorix._quorix import *  # noqa: F401,F403

__version__ = _quorix.__version__
__all__ = list(_quorix.__all__)
