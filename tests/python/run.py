"""Runs one module of the Python package's tests with unittest; exits 77,
which ctest counts as skipped, where Pillow is missing and the module
needs it.

usage: run.py MODULE
"""

import importlib.util
import sys
import unittest

module = sys.argv[1]
if module == "test_pillow" and importlib.util.find_spec("PIL") is None:
    print("Pillow is missing (python3-pil): the plugin's tests are skipped")
    sys.exit(77)
result = unittest.main(module=module, argv=[sys.argv[0]], exit=False).result
sys.exit(0 if result.wasSuccessful() else 1)
