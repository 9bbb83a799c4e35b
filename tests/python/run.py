"""Runs one module of the Python package's tests with unittest, with
deprecation warnings as errors; exits 77, which ctest counts as skipped,
where Pillow is missing and the module needs it.

usage: run.py MODULE
"""

import importlib.util
import sys
import unittest
import warnings

module = sys.argv[1]
if module == "test_pillow":
    if importlib.util.find_spec("PIL") is None:
        print("Pillow is missing (python3-pil): the plugin's tests are skipped")
        sys.exit(77)
    import PIL
    print("Pillow", PIL.__version__)
# What Pillow deprecates now, a later Pillow removes: a fault today.
warnings.simplefilter("error", DeprecationWarning)
result = unittest.main(module=module, argv=[sys.argv[0]], exit=False).result
sys.exit(0 if result.wasSuccessful() else 1)
