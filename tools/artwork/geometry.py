"""Panel geometry shared by the generator, the composite and the checker.
The Faceplate constants are read from ui/Faceplate.h so the artwork can
never drift from what the editor uses; the art placements mirror the editor's
PhotoKnobArt sets."""

import math
import os
import re

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PANEL_W, PANEL_H = 2054, 656


def _read_faceplate():
    text = open(os.path.join(ROOT, "ui", "Faceplate.h")).read()
    text = re.sub(r"//[^\n]*", "", text)

    def floats(s):
        return [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?", s)]

    def block(name):
        m = re.search(r"\b" + name + r"\s*\{(.*?)\};", text, re.S)
        if not m:
            raise RuntimeError("Faceplate.h lacks " + name)
        return floats(m.group(1))

    fp = {
        "gainCentre": tuple(block("gainCentre")),
        "peakCentre": tuple(block("peakCentre")),
        "gainScale": block("gainScale"),
        "peakScale": block("peakScale"),
        "selectorAngles": block("selectorAngles"),
        "vuWindow": tuple(int(v) for v in block("vuWindow")),
    }
    vu = block("vuScale")
    fp["vuScale"] = list(zip(vu[0::2], vu[1::2]))
    assert len(fp["gainScale"]) == 11 and len(fp["peakScale"]) == 11
    assert len(fp["selectorAngles"]) == 3 and len(fp["vuScale"]) == 15
    return fp


FP = _read_faceplate()

# name: image sizes, top-left positions and the pivot/index points on the panel.
KNOBS = {
    "gain": dict(shadow=(263, 264), skirt=(180, 181), cap=(215, 215),
                 shadowPos=(440, 292), skirtPos=(482, 334), capPos=(465, 317),
                 pivot=(572.3, 424.5), index=(603.8, 333.5), centre=FP["gainCentre"], scale=FP["gainScale"]),
    "peak": dict(shadow=(262, 262), skirt=(179, 179), cap=(195, 195),
                 shadowPos=(1350, 292), skirtPos=(1392, 334), capPos=(1384, 326),
                 pivot=(1481.5, 423.7), index=(1498.5, 336.7), centre=FP["peakCentre"], scale=FP["peakScale"]),
    "sel": dict(shadow=(232, 232), skirt=(149, 149), cap=(181, 181),
                shadowPos=(1659, 143), skirtPos=(1701, 185), capPos=(1685, 169),
                pivot=(1775.7, 259.8), index=(1766.7, 180.8), centre=(1775.7, 259.8), scale=None),
}

# Toggle switches: component bounds on the panel; the nut sits at the centre.
SWITCHES = {"limit": (173, 361, 184, 184), "power": (1688, 375, 184, 184)}

NEEDLE_PIVOT = (1040.7, 461.0)
NEEDLE_INNER, NEEDLE_TIP = 70.0, 238.0
LAMP_CENTRE = (1027.0, 501.0)

# (file, width, height, channels) in resource order.
IMAGES = [
    ("panel_clean.png", 2054, 656, 3),
    ("gain_shadow.png", 263, 264, 4), ("gain_skirt.png", 180, 181, 4), ("gain_cap.png", 215, 215, 4),
    ("peak_shadow.png", 262, 262, 4), ("peak_skirt.png", 179, 179, 4), ("peak_cap.png", 195, 195, 4),
    ("sel_shadow.png", 232, 232, 4), ("sel_skirt.png", 149, 149, 4), ("sel_cap.png", 181, 181, 4),
    ("toggle_nut.png", 95, 95, 4), ("toggle_shaft.png", 30, 28, 4), ("toggle_ball.png", 43, 43, 4),
]


def bearing(c, p):
    """Bearing in degrees of point p seen from c: 0 up, clockwise positive."""
    return math.degrees(math.atan2(p[0] - c[0], c[1] - p[1]))


def at_bearing(c, deg, r):
    a = math.radians(deg)
    return (c[0] + r * math.sin(a), c[1] - r * math.cos(a))


def vu_bearing(v):
    """Needle value (1.0 = 0 VU) to needle bearing, as the needle draws it."""
    scale = FP["vuScale"]
    if v <= 0.1:
        t = v / 0.1
        return -47.5 if t < 0 else -47.5 + 3.5999985 * t
    if v >= 1.4125376:
        return 42.1 + 76.16585 * (v - 1.4125376)
    level = 20.0 * math.log10(v)
    for k in range(1, len(scale)):
        if scale[k][0] >= level:
            l0, b0 = scale[k - 1]
            l1, b1 = scale[k]
            return b0 + (level - l0) / (l1 - l0) * (b1 - b0)
    return scale[-1][1]
