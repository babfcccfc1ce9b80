"""Regenerates the 13 artwork files in resources/ (and the review composites
in docs/). Deterministic: every run writes the same bytes."""

import os
import shutil
import sys
import tempfile

import numpy as np

import composite
import geometry as g
import imaging as im
import panel
import parts
import pngio


def main():
    res = os.path.join(g.ROOT, "resources")
    docs = os.path.join(g.ROOT, "docs")
    os.makedirs(res, exist_ok=True)
    work = tempfile.mkdtemp(prefix="velmora-art-")
    try:
        out = {"panel_clean.png": panel.build()}
        for name in ("gain", "peak", "sel"):
            for key, layer in parts.knob_layers(name, work).items():
                out["%s_%s.png" % (name, key)] = im.to_u8(layer)
        for key, layer in parts.toggle_layers(work).items():
            out["toggle_%s.png" % key] = im.to_u8(layer)
        for fname, w, h, ch in g.IMAGES:
            img = out[fname]
            assert img.shape == (h, w, ch), (fname, img.shape)
            pngio.write_png(os.path.join(res, fname), img)
            print("wrote resources/" + fname)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if "--no-composite" not in sys.argv:
        composite.main(res, docs)
        print("wrote docs/composite*.png")


if __name__ == "__main__":
    main()
