"""Checks the files in resources/: names, sizes, colour types, bit depth,
interlace and chunk lists; transparency around the parts; the printed scales
at their calibrated bearings; the pointer tips at the art's index points.
Exits non-zero on the first kind of failure found and lists all failures."""

import math
import os
import struct
import sys

import numpy as np
from PIL import Image

import geometry as g
import panel
import pngio

failures = []


def fail(msg):
    failures.append(msg)


def luminance(rgb):
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]


def sample(img, x, y):
    """Bilinear sample of an HxWxC array at continuous point (x, y)."""
    x -= 0.5
    y -= 0.5
    x0, y0 = int(math.floor(x)), int(math.floor(y))
    fx, fy = x - x0, y - y0
    p = img[y0:y0 + 2, x0:x0 + 2].astype(np.float64)
    return (p[0, 0] * (1 - fx) * (1 - fy) + p[0, 1] * fx * (1 - fy)
            + p[1, 0] * (1 - fx) * fy + p[1, 1] * fx * fy)


def check_files(res):
    for fname, w, h, ch in g.IMAGES:
        path = os.path.join(res, fname)
        if not os.path.exists(path):
            fail(fname + ": missing")
            continue
        chunks = pngio.read_chunks(path)
        kinds = [k for k, _ in chunks]
        if kinds[0] != "IHDR" or kinds[-1] != "IEND" or set(kinds[1:-1]) != {"IDAT"}:
            fail("%s: chunks %s" % (fname, kinds))
        pw, ph, depth, ctype, comp, filt, inter = struct.unpack(">IIBBBBB", chunks[0][1])
        if (pw, ph) != (w, h):
            fail("%s: %dx%d, want %dx%d" % (fname, pw, ph, w, h))
        if depth != 8 or inter != 0 or ctype != {3: 2, 4: 6}[ch]:
            fail("%s: depth %d colour type %d interlace %d" % (fname, depth, ctype, inter))
        if ch == 4:
            a = np.asarray(Image.open(path))[..., 3]
            # the shaft runs the full length of its image; only its sides must be clear
            edges = [a[0], a[-1]] if fname == "toggle_shaft.png" else [a[0], a[-1], a[:, 0], a[:, -1]]
            border = np.concatenate(edges)
            if border.max() > 8:
                fail("%s: not transparent around the part (border alpha up to %d)" % (fname, border.max()))


def check_scales(res):
    img = np.asarray(Image.open(os.path.join(res, "panel_clean.png"))).astype(np.float64)
    r_mark = sum(panel.SCALE_TICK) / 2

    def probe(c, b, r, mark=True, span=3.0):
        # a short radial run, so one rubbed-off speck of ink cannot hide a mark
        values = [luminance(sample(img, *g.at_bearing(c, b, r + span * k))) for k in (-1, -0.5, 0, 0.5, 1)]
        return min(values) if mark else max(values)

    for name in ("gain", "peak"):
        art = g.KNOBS[name]
        cal = art["scale"]
        for i, b in enumerate(cal):
            if probe(art["centre"], b, r_mark) > 70:
                fail("%s scale: no mark at value %d (bearing %.1f)" % (name, i * 10, b))
            if i + 1 < len(cal):
                mid = (b + cal[i + 1]) / 2
                if probe(art["centre"], mid, r_mark, False) < 120:
                    fail("%s scale: mark halfway between %d and %d" % (name, i * 10, i * 10 + 10))
    vu = g.FP["vuScale"]
    r_vu = panel.VU_ARC_R + 11.5
    paper = probe(g.NEEDLE_PIVOT, (vu[0][1] + vu[1][1]) / 2, r_vu, False, 1.5)
    for i, (level, b) in enumerate(vu):
        if probe(g.NEEDLE_PIVOT, b, r_vu, True, 1.5) > paper - 60:
            fail("VU scale: no mark at %+.1f dB (bearing %.1f)" % (level, b))
        if i + 1 < len(vu):
            mid = (b + vu[i + 1][1]) / 2
            if probe(g.NEEDLE_PIVOT, mid, r_vu, False, 1.5) < paper - 30:
                fail("VU scale: mark halfway between %+.1f and %+.1f dB" % (level, vu[i + 1][0]))
    sel = g.KNOBS["sel"]["pivot"]
    for b in g.FP["selectorAngles"]:
        if probe(sel, b, 91) > 70:
            fail("selector: no position mark at bearing %.1f" % b)
    lamp = sample(img, *g.LAMP_CENTRE)
    if not (lamp[0] > lamp[1] + 15 and lamp[0] > lamp[2] + 15):
        fail("pilot lamp: jewel at %s is not red" % (g.LAMP_CENTRE,))


def check_pointers(res):
    for name, art in g.KNOBS.items():
        cap = np.asarray(Image.open(os.path.join(res, name + "_cap.png"))).astype(np.float64)
        px, py = art["pivot"][0] - art["capPos"][0], art["pivot"][1] - art["capPos"][1]
        ix, iy = art["index"][0] - art["capPos"][0], art["index"][1] - art["capPos"][1]
        dist = math.hypot(ix - px, iy - py)
        ux, uy = (ix - px) / dist, (iy - py) / dist
        inside = sample(cap, ix - ux * 1.2, iy - uy * 1.2)
        beyond = sample(cap, ix + ux * 2.5, iy + uy * 2.5)
        if not (inside[3] > 200 and luminance(inside[:3]) > 140):
            fail("%s cap: pointer tip not at the index point (%s)" % (name, inside.round()))
        if beyond[3] > 110 and luminance(beyond[:3]) > 60:
            fail("%s cap: pointer continues past the index point (%s)" % (name, beyond.round()))


def main():
    res = sys.argv[1] if len(sys.argv) > 1 else os.path.join(g.ROOT, "resources")
    check_files(res)
    if not failures:
        check_scales(res)
        check_pointers(res)
    for f in failures:
        print("FAIL: " + f)
    print("artwork check: %s" % ("ok" if not failures else "%d failure(s)" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
