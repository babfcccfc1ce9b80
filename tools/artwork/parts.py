"""Ray-traces the knob, selector and toggle layers with POV-Ray and turns
them into the RGBA part images (shadows are computed here from the
silhouettes)."""

import os
import subprocess

import numpy as np
from PIL import Image

import geometry as g
import imaging as im

HERE = os.path.dirname(os.path.abspath(__file__))
SUPERSAMPLE = 4

# Radii (pixels) of the skirt and cap bodies; the pointer tip is the index point.
KNOB_STYLE = {
    "gain": dict(style=0, skirtR=88.3, capR=73.0),
    "peak": dict(style=0, skirtR=87.8, capR=69.0),
    "sel": dict(style=1, skirtR=72.8, capR=33.0),
}


def povray(scene, out, w, h, declares, workdir):
    args = ["povray", "-D", "+L" + HERE, "+I" + os.path.join(HERE, scene), "+O" + out,
            "+W%d" % w, "+H%d" % h, "+UA", "+FN8", "-A", "-V", "+WT2", "-GA"]
    args += ["Declare=%s=%s" % (k, repr(float(v))) for k, v in declares.items()]
    run = subprocess.run(args, cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise RuntimeError("povray failed on %s:\n%s" % (scene, run.stderr[-3000:]))


def trace(scene, w, h, declares, workdir, name):
    """Colour pass and coverage pass at SUPERSAMPLE x, box-filtered down to
    w x h. Returns straight-alpha RGBA floats in 0..1."""
    k = SUPERSAMPLE
    colour = os.path.join(workdir, name + "_c.png")
    mask = os.path.join(workdir, name + "_m.png")
    povray(scene, colour, w * k, h * k, dict(declares, Mask=0), workdir)
    povray(scene, mask, w * k, h * k, dict(declares, Mask=1), workdir)
    rgb = np.asarray(Image.open(colour).convert("RGBA"), dtype=np.float64)[..., :3] / 255.0
    alpha = np.asarray(Image.open(mask).convert("RGBA"), dtype=np.float64)[..., 3] / 255.0
    rgb = im.srgb_to_linear(rgb)
    pre = np.dstack([rgb * alpha[..., None], alpha])
    pre = pre.reshape(h, k, w, k, 4).mean(axis=(1, 3))
    return im.unpremultiply_linear(pre)


def knob_layers(name, workdir):
    art = g.KNOBS[name]
    st = KNOB_STYLE[name]
    px, py = art["pivot"]
    tip = (art["index"][0] - px, art["index"][1] - py)
    layers = {}
    for part, key in ((0, "skirt"), (1, "cap")):
        w, h = art[key]
        pos = art[key + "Pos"]
        declares = dict(Part=part, Style=st["style"], ImgW=w, ImgH=h, PivX=px - pos[0], PivY=py - pos[1],
                        SkirtR=st["skirtR"], CapR=st["capR"], TipX=tip[0], TipY=tip[1])
        layers[key] = trace("knob.pov", w, h, declares, workdir, name + "_" + key)

    # The cap carries its own soft contact shadow: it is nearly symmetric, so
    # it stays right while the cap turns, and it seats the cap on the skirt.
    cap = layers["cap"]
    a = cap[..., 3]
    contact = im.blur(a, 2.2) * 0.55 + im.blur(a, 6.0) * 0.35
    layers["cap"] = im.over(cap, np.dstack([np.zeros_like(a)] * 3 + [np.clip(contact, 0, 1)]))

    # Fixed drop shadow: the knob's footprint, offset away from the key light.
    w, h = art["shadow"]
    sx, sy = art["shadowPos"]
    yy, xx = np.mgrid[0:h, 0:w] + 0.5
    r = st["skirtR"]

    def disc(dx, dy, radius):
        d = np.hypot(xx - (px - sx + dx), yy - (py - sy + dy))
        return np.clip(radius - d + 0.5, 0, 1)

    soft = im.blur(disc(7.0, 11.0, r + 2.0), 11.0) * 0.62
    near = im.blur(disc(2.0, 3.5, r), 3.0) * 0.55
    alpha = 1 - (1 - soft) * (1 - near)
    layers["shadow"] = np.dstack([np.zeros_like(alpha)] * 3 + [alpha])
    return layers


def toggle_layers(workdir):
    out = {}
    for part, key in ((0, "nut"), (1, "shaft"), (2, "ball")):
        w, h = {"nut": (95, 95), "shaft": (30, 28), "ball": (43, 43)}[key]
        out[key] = trace("toggle.pov", w, h, dict(Part=part), workdir, "toggle_" + key)
    return out
