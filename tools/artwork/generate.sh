#!/bin/sh
# Regenerates resources/*.png and docs/composite*.png from scratch with
# POV-Ray, Python 3 (numpy, Pillow) and the URW base35 fonts. Same bytes on
# every run. Then: tools/artwork/check.py verifies the files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/../install-deps.sh" artwork
cd "$here"
PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 generate.py "$@"
