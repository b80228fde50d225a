import os
import sys

# The contract harness and its row tables are plain modules beside the tests.
sys.path.insert(0, os.path.dirname(__file__))

# The test-only frame probe extension, built with the native tests.
if os.environ.get("QX_FRAME_PROBE_DIR"):
    sys.path.insert(0, os.environ["QX_FRAME_PROBE_DIR"])


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "huge_alloc: asks the allocator for a window it cannot give (left out under the sanitizers)"
    )
