import os
import sys

# The contract harness and its row tables are plain modules beside the tests.
sys.path.insert(0, os.path.dirname(__file__))
