"""Places every part on the panel the way the editor draws them (knob caps
turned with the editor's cap-rotation law, toggle levers with their affine
maps, needle and lamp as the display components paint them) and writes the
review composites to docs/."""

import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

import geometry as g

F32 = np.float32
TWO_PI = F32(6.2831855)
DEG = F32(0.017453292)


def load(res, name):
    return Image.open(os.path.join(res, name)).convert("RGBA")


def value_bearing(cal, v):
    v = F32(v)
    if v < 0:
        i, f = 0, F32(0)
    elif v > 100:
        i, f = 9, F32(1)
    else:
        a = v / F32(10)
        i = min(int(a), 9)
        f = a - F32(i)
    return F32(cal[i]) + f * (F32(cal[i + 1]) - F32(cal[i]))


def f32_bearing(c, p):
    return F32(math.atan2(F32(p[0]) - F32(c[0]), F32(c[1]) - F32(p[1])))


def rotate_about(p, q, phi):
    dx, dy = F32(q[0]) - F32(p[0]), F32(q[1]) - F32(p[1])
    c, s = F32(math.cos(phi)), F32(math.sin(phi))
    return (F32(p[0]) + dx * c - dy * s, F32(p[1]) + dx * s + dy * c)


def cap_rotation(theta, centre, pivot, index):
    """The knob's solve for the cap angle that puts the pointer tip on the
    ray at bearing theta (radians) from the scale centre."""
    phi = F32(theta) - f32_bearing(centre, index)
    for _ in range(6):
        err = F32(theta) - f32_bearing(centre, rotate_about(pivot, index, phi))
        phi = F32(phi + F32(math.remainder(err, TWO_PI)))
    return phi


def paste_affine(base, layer, inv):
    """Draws layer onto base; inv maps base pixels to layer pixels."""
    t = layer.convert("RGBa").transform(base.size, Image.AFFINE, inv, resample=Image.BICUBIC)
    base.alpha_composite(t.convert("RGBA"))


def draw_knob(base, res, name, angle):
    art = g.KNOBS[name]
    base.alpha_composite(load(res, name + "_shadow.png"), tuple(art["shadowPos"]))
    base.alpha_composite(load(res, name + "_skirt.png"), tuple(art["skirtPos"]))
    px, py = art["pivot"]
    cx, cy = art["capPos"]
    c, s = math.cos(angle), math.sin(angle)
    inv = (c, s, -(c * px + s * py) + px - cx, -s, c, -(-s * px + c * py) + py - cy)
    paste_affine(base, load(res, name + "_cap.png"), inv)


def overlay(size, ss, paint):
    """Paints with PIL at ss x and returns the filtered RGBA layer."""
    layer = Image.new("RGBA", (size[0] * ss, size[1] * ss), (0, 0, 0, 0))
    paint(ImageDraw.Draw(layer), ss)
    return layer.resize(size, Image.BOX)


def draw_toggle(base, res, bounds, lever_pos):
    bx, by, bw, bh = bounds
    cx, cy = bw * 0.5, bh * 0.5
    ox, oy = bx + cx, by + cy

    # stacked translucent ellipses: composite them one by one
    for n in (5, 4, 3, 2, 1):
        t = n / 5
        r = 9 * t + 40
        a = (1 - t) * 0.1 + 0.025
        base.alpha_composite(overlay(base.size, 2, lambda d, k: d.ellipse(
            [(ox - r + 3) * k, (oy - r + 6) * k, (ox + r + 3) * k, (oy + r + 6) * k], fill=(0, 0, 0, int(a * 255 + 0.5)))))
    base.alpha_composite(load(res, "toggle_nut.png"), (int(round(ox - 47)), int(round(oy - 47))))
    d = 2 * lever_pos - 1
    e = abs(d)
    L = 36 * e
    tip = oy - L if d >= 0 else oy + L
    if e > 0.02:
        base.alpha_composite(overlay(base.size, 2, lambda dr, k: dr.line(
            [((ox + 4) * k, (oy + 7) * k), ((ox + 6) * k, (tip + 10) * k)], fill=(0, 0, 0, 41), width=13 * k)))
    for n in (4, 3, 2, 1):
        r = 2.5 * n + 19.3
        base.alpha_composite(overlay(base.size, 2, lambda dr, k: dr.ellipse(
            [(ox + 5 - r) * k, (tip + 9 - r) * k, (ox + 5 + r) * k, (tip + 9 + r) * k], fill=(0, 0, 0, 13))))
    if e > 0.02:
        s = L / 40
        if d > 0:
            inv = (0, 1 / s, -(oy - 28 * s) / s, 1, 0, -(ox - 14))
        else:
            inv = (0, -1 / s, (oy + 28 * s) / s, 1, 0, -(ox - 14))
        paste_affine(base, load(res, "toggle_shaft.png"), inv)
    base.alpha_composite(load(res, "toggle_ball.png"), (int(round(ox - 21)), int(round(tip - 21))))


def draw_needle(base, value):
    bearing = g.vu_bearing(value)
    a = bearing * math.pi / 180
    s, c = math.sin(a), math.cos(a)
    px, py = g.NEEDLE_PIVOT
    d = (s, -c)
    n = (c, s)
    A = (px + 70 * d[0], py + 70 * d[1])
    B = (px + 238 * d[0], py + 238 * d[1])
    vx, vy, vw, vh = g.FP["vuWindow"]

    def paint(dr, k):
        dr.line([((A[0] + 3.5) * k, (A[1] + 4.5) * k), ((B[0] + 3.5) * k, (B[1] + 4.5) * k)],
                fill=(0, 0, 0, 46), width=int(3.2 * k))
        pts = [(A[0] + 1.9 * n[0], A[1] + 1.9 * n[1]), (B[0] + 0.55 * n[0], B[1] + 0.55 * n[1]),
               (B[0] - 0.55 * n[0], B[1] - 0.55 * n[1]), (A[0] - 1.9 * n[0], A[1] - 1.9 * n[1])]
        dr.polygon([(x * k, y * k) for x, y in pts], fill=(0x17, 0x14, 0x0F, 255))

    layer = overlay(base.size, 4, paint)
    clip = Image.new("L", base.size, 0)
    ImageDraw.Draw(clip).rectangle([vx, vy, vx + vw - 1, vy + vh - 1], fill=255)
    layer.putalpha(Image.fromarray(np.minimum(np.asarray(layer)[..., 3], np.asarray(clip))))
    base.alpha_composite(layer)
    # glint on the glass
    yy, xx = np.mgrid[0:vh, 0:vw] + 0.5
    inside = (xx / vw) < (0.62 - 0.44 * (yy / vh))
    t = np.clip(((xx) * (0.45 * vw) + (yy) * (0.6 * vh)) / ((0.45 * vw) ** 2 + (0.6 * vh) ** 2), 0, 1)
    alpha = np.where(inside, 0.1 * (1 - t), 0)
    glint = np.dstack([np.full((vh, vw), 255.0)] * 3 + [alpha * 255]).astype(np.uint8)
    base.alpha_composite(Image.fromarray(glint, "RGBA"), (vx, vy))


def draw_lamp(base, level):
    lx, ly = g.LAMP_CENTRE
    size = 80
    yy, xx = np.mgrid[0:size, 0:size] + 0.5
    cx = cy = size / 2
    out = np.zeros((size, size, 4))

    def over(rgb, a):
        a = a[..., None]
        out[..., :3] = rgb * a + out[..., :3] * (1 - a)
        out[..., 3:] = a + out[..., 3:] * (1 - a)

    def lerp(c0, c1, t):
        return np.array(c0) + (np.array(c1) - np.array(c0)) * t

    r = np.hypot(xx - cx, yy - cy)
    if level > 0.01:
        t = np.clip(r / 27.2, 0, 1)
        a = (1 - t) * level * 0.45
        over(lerp((255, 122, 42), (255, 90, 26), t[..., None]), np.where(r <= 27.2, a, 0))
    inner = lerp((0x3A, 0x12, 0x08), (0xFF, 0xD0, 0x8A), level)
    outer = lerp((0x12, 0x04, 0x02), (0xD2, 0x40, 0x0F), level)
    rr = np.hypot(xx - (cx - 2), yy - (cy - 3)) / math.hypot(10.5, 11.5)
    t = np.clip(rr, 0, 1)[..., None]
    over(inner + (outer - inner) * t, np.clip(8.5 - r + 0.5, 0, 1))
    ex = ((xx - (cx - 4.25 + 2.55)) / 2.55) ** 2 + ((yy - (cy - 5.1 + 1.7)) / 1.7) ** 2
    over(np.array([255.0, 255, 255]), np.clip((1 - ex) * 3, 0, 1) * 0.35)
    out[..., 3] *= 255
    img = Image.fromarray(np.clip(out + 0.5, 0, 255).astype(np.uint8), "RGBA")
    base.alpha_composite(img, (int(lx - cx), int(ly - cy)))


def compose(res, gain, peak, meter, limit, power, needle, lamp):
    base = load(res, "panel_clean.png")
    for name, value in (("gain", gain), ("peak", peak)):
        art = g.KNOBS[name]
        theta = value_bearing(art["scale"], value) * DEG
        draw_knob(base, res, name, float(cap_rotation(theta, art["centre"], art["pivot"], art["index"])))
    sel = g.KNOBS["sel"]
    a0 = math.atan2(sel["index"][0] - sel["pivot"][0], -(sel["index"][1] - sel["pivot"][1]))
    draw_knob(base, res, "sel", g.FP["selectorAngles"][meter] * 0.017453292 - a0)
    draw_toggle(base, res, g.SWITCHES["limit"], 1.0 if limit else 0.0)
    draw_toggle(base, res, g.SWITCHES["power"], 1.0 if power else 0.0)
    draw_needle(base, needle)
    draw_lamp(base, lamp)
    return base.convert("RGB")


VARIANTS = [
    ("composite.png", dict(gain=40, peak=35, meter=0, limit=False, power=True, needle=0.72, lamp=1.0)),
    ("composite_min.png", dict(gain=0, peak=0, meter=2, limit=False, power=False, needle=0.0, lamp=0.0)),
    ("composite_max.png", dict(gain=100, peak=100, meter=1, limit=True, power=True, needle=1.3, lamp=1.0)),
    ("composite_mid.png", dict(gain=55, peak=72.5, meter=0, limit=True, power=True, needle=1.0, lamp=1.0)),
]


def main(res, docs):
    import pngio
    os.makedirs(docs, exist_ok=True)
    for name, kw in VARIANTS:
        img = compose(res, **kw)
        pngio.write_png(os.path.join(docs, name), np.asarray(img))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(g.ROOT, "resources"),
         sys.argv[2] if len(sys.argv) > 2 else os.path.join(g.ROOT, "docs"))
