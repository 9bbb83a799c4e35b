#!/bin/bash
# `pip install --no-build-isolation ./python` from a copy of the tree, as
# a user without PyPI installs it with Debian's pip and setuptools; the
# installed package then opens a picture through Pillow and converts it.
#
# usage: check_pip_install.sh PYTHON SOURCE_DIR LIBRARY SCRATCH TORVANE
set -euo pipefail
python=$1 source=$2 library=$3 scratch=$4 torvane=$5

if ! "$python" -m pip --version >/dev/null 2>&1; then
  echo "pip is missing (python3-pip): skipped"
  exit 77
fi
rm -rf "$scratch" && mkdir -p "$scratch/tree" "$scratch/pictures"
# A copy, since pip builds inside the folder it is given.
cp -r "$source/python" "$scratch/tree/"
(cd "$scratch/tree" && "$python" -m pip install --no-build-isolation --no-deps --no-index \
   --disable-pip-version-check --root-user-action=ignore --target "$scratch/site" ./python)
cp "$source/examples/BARS4.KRU" "$scratch/pictures/"
(cd "$scratch/pictures" && "$torvane" BARS4 >/dev/null)
cd "$scratch/pictures"
PYTHONPATH=$scratch/site TORVANE_LIBRARY=$library "$python" - <<'PYTHON'
import os
import torvane
assert os.path.dirname(torvane.__file__).startswith(os.environ["PYTHONPATH"]), torvane.__file__
torvane.convert("BARS4.KRU", "BARS4.py.DAT")
with open("BARS4.py.DAT", "rb") as mine, open("BARS4.DAT", "rb") as torvanes:
    assert mine.read() == torvanes.read(), "the .DAT differs from torvane's"
try:
    import PIL
except ImportError:
    PIL = None
if PIL is not None:
    import torvane.pillow
    from PIL import Image
    with Image.open("BARS4.KRU") as image:
        assert (image.format, image.mode, image.size, image.n_frames) == ("KORU", "P", (320, 200), 2)
print("installed:", torvane.__file__)
PYTHON
