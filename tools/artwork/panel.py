"""Builds panel_clean.png: a brushed aluminium front panel photographed under
a soft key light from the upper left. Everything is procedural and seeded, so
the result is the same on every run.

The panel is modelled as maps (albedo, height, gloss) that are lit with a
simple shading model; printing is rasterised at SS x and filtered down."""

import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import geometry as g
import imaging as im

W, H = g.PANEL_W, g.PANEL_H
SS = 3
FONT_DIR = "/usr/share/fonts/opentype/urw-base35"
FONT_DEMI = os.path.join(FONT_DIR, "URWGothic-Demi.otf")
FONT_BOOK = os.path.join(FONT_DIR, "URWGothic-Book.otf")
FONT_NUM = os.path.join(FONT_DIR, "NimbusSans-Bold.otf")
FONT_NUM_REG = os.path.join(FONT_DIR, "NimbusSans-Regular.otf")

LIGHT = np.array([-0.42, -0.52, 0.74])
LIGHT = LIGHT / np.linalg.norm(LIGHT)

SCALE_TICK = (112.0, 130.0)   # radii of the knob scale marks, from the scale centre
SCALE_NUMBER_R = 149.0
VU_ARC_R = 218.0
VU_NUMBER_R = 250.0

# Rack ear screws and the meter bezel.
RACK_SCREWS = [(38, 82), (38, 574), (2016, 82), (2016, 574)]
BEZEL_MARGIN = 24
BEZEL_RADIUS = 18


class Ink:
    """Coverage mask drawn at SS x panel resolution."""

    def __init__(self):
        self.img = Image.new("L", (W * SS, H * SS), 0)
        self.draw = ImageDraw.Draw(self.img)
        self.fonts = {}

    def font(self, path, size):
        key = (path, size)
        if key not in self.fonts:
            self.fonts[key] = ImageFont.truetype(path, int(round(size * SS)))
        return self.fonts[key]

    def text(self, x, y, s, size, path=FONT_DEMI, spacing=0.0):
        """Text centred on (x, y); spacing is extra letter spacing in pixels."""
        f = self.font(path, size)
        if spacing == 0:
            self.draw.text((x * SS, y * SS), s, font=f, fill=255, anchor="mm")
            return
        widths = [f.getlength(c) for c in s]
        total = sum(widths) + spacing * SS * (len(s) - 1)
        cx = x * SS - total / 2
        for c, w in zip(s, widths):
            self.draw.text((cx, y * SS), c, font=f, fill=255, anchor="lm")
            cx += w + spacing * SS

    def polygon(self, pts):
        self.draw.polygon([(px * SS, py * SS) for px, py in pts], fill=255)

    def tick(self, c, deg, r1, r2, width, taper=1.0):
        a = math.radians(deg)
        d = (math.sin(a), -math.cos(a))
        n = (d[1] * -1, d[0])
        w1, w2 = width / 2, width * taper / 2
        p1 = (c[0] + d[0] * r1, c[1] + d[1] * r1)
        p2 = (c[0] + d[0] * r2, c[1] + d[1] * r2)
        self.polygon([(p1[0] + n[0] * w1, p1[1] + n[1] * w1), (p2[0] + n[0] * w2, p2[1] + n[1] * w2),
                      (p2[0] - n[0] * w2, p2[1] - n[1] * w2), (p1[0] - n[0] * w1, p1[1] - n[1] * w1)])

    def arc(self, c, r, deg0, deg1, width):
        steps = max(8, int(abs(deg1 - deg0) * r / 6))
        outer, inner = [], []
        for i in range(steps + 1):
            b = math.radians(deg0 + (deg1 - deg0) * i / steps)
            s, co = math.sin(b), math.cos(b)
            outer.append((c[0] + (r + width / 2) * s, c[1] - (r + width / 2) * co))
            inner.append((c[0] + (r - width / 2) * s, c[1] - (r - width / 2) * co))
        self.polygon(outer + inner[::-1])

    def disc(self, x, y, r):
        self.draw.ellipse([(x - r) * SS, (y - r) * SS, (x + r) * SS, (y + r) * SS], fill=255)

    def coverage(self):
        a = np.asarray(self.img, dtype=np.float64) / 255.0
        # screen print and lens both soften the edges a little
        c = a.reshape(H, SS, W, SS).mean(axis=(1, 3))
        k = 0.08   # 3-tap kernel, sigma about 0.4 px
        c = c * (1 - 2 * k) + k * (np.roll(c, 1, 0) + np.roll(c, -1, 0))
        return c * (1 - 2 * k) + k * (np.roll(c, 1, 1) + np.roll(c, -1, 1))


def noise(rng, shape, sigma):
    n = rng.standard_normal(shape)
    n = im.blur(n, sigma) if sigma > 0 else n
    return n / max(1e-9, n.std())


def rounded_rect_sdf(xx, yy, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx = np.abs(xx - cx) - hx
    qy = np.abs(yy - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - r


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0, 1)
    return t * t * (3 - 2 * t)


def print_scales(ink):
    for name in ("gain", "peak"):
        art = g.KNOBS[name]
        c = art["centre"]
        for i, b in enumerate(art["scale"]):
            ink.tick(c, b, SCALE_TICK[0], SCALE_TICK[1], 4.2, 1.15)
            x, y = g.at_bearing(c, b, SCALE_NUMBER_R)
            ink.text(x, y + 1, str(i * 10), 23, FONT_NUM)
    ink.text(g.FP["gainCentre"][0], 592, "GAIN", 31, spacing=6)
    ink.text(g.FP["peakCentre"][0], 592, "PEAK REDUCTION", 31, spacing=6)


def print_selector(ink):
    c = g.KNOBS["sel"]["pivot"]
    labels = ["GAIN RED.", "+4", "+10"]
    sizes = [16, 21, 21]
    for b, s, size in zip(g.FP["selectorAngles"], labels, sizes):
        ink.tick(c, b, 86, 97, 3.4, 0.8)
        x, y = g.at_bearing(c, b, 112 if s != "GAIN RED." else 110)
        ink.text(x, y, s, size, FONT_DEMI, spacing=1.2)
    ink.text(c[0], 92, "METER", 26, spacing=5)


def print_switches(ink):
    x, y, w, h = g.SWITCHES["limit"]
    cx, cy = x + w / 2, y + h / 2
    ink.text(cx, cy - 82, "LIMIT", 24, spacing=4)
    ink.text(cx, cy + 83, "COMPRESS", 24, spacing=4)
    x, y, w, h = g.SWITCHES["power"]
    cx, cy = x + w / 2, y + h / 2
    ink.text(cx, cy - 80, "ON", 21, spacing=4)
    ink.text(cx, cy + 77, "OFF", 21, spacing=4)
    ink.text(cx, 596, "POWER", 29, spacing=6)


def print_names(ink):
    ink.text(g.FP["gainCentre"][0], 104, "VELMORA", 58, spacing=14)
    ink.text(g.FP["gainCentre"][0], 152, "LEVELLING  AMPLIFIER", 17, FONT_BOOK, spacing=5)
    px = g.FP["peakCentre"][0]
    ink.text(px, 108, "QUILLBROOK", 34, spacing=9)
    ink.polygon([(px - 190, 140), (px + 190, 140), (px + 190, 142.5), (px - 190, 142.5)])
    ink.text(px, 157, "PROFESSIONAL  AUDIO", 13, FONT_BOOK, spacing=5)


def print_meter(face_ink, red_ink):
    c = g.NEEDLE_PIVOT
    scale = dict(g.FP["vuScale"])
    zero = scale[0.0]
    face_ink.arc(c, VU_ARC_R, scale[-20.0], zero, 2.4)
    red_ink.arc(c, VU_ARC_R + 4.2, zero, scale[3.0], 8.4)
    numbered = {-20: "20", -10: "10", -7: "7", -5: "5", -3: "3", -2: "2", -1: "1", 0: "0", 1: "1", 2: "2", 3: "3"}
    for level, b in g.FP["vuScale"]:
        major = level in numbered
        target = red_ink if level > 0 else face_ink
        r2 = VU_ARC_R + (19 if major else 14)
        target.tick(c, b, VU_ARC_R - 1, r2, 3.0 if major else 2.2, 0.9)
        if major:
            x, y = g.at_bearing(c, b, VU_NUMBER_R)
            target.text(x, y, numbered[int(level)], 21 if level != 0 else 23, FONT_NUM)
    x, y = g.at_bearing(c, scale[-20.0] - 5.5, VU_NUMBER_R - 2)
    face_ink.text(x, y, "\u2013", 24, FONT_NUM)
    x, y = g.at_bearing(c, scale[3.0] + 5.0, VU_NUMBER_R - 2)
    red_ink.text(x, y, "+", 24, FONT_NUM)
    # Modulation percentage beneath the arc.
    face_ink.arc(c, VU_ARC_R - 22, g.vu_bearing(0.0), g.vu_bearing(1.0), 1.5)
    for p in (0, 20, 40, 60, 80, 100):
        b = g.vu_bearing(p / 100.0)
        face_ink.tick(c, b, VU_ARC_R - 22, VU_ARC_R - 31, 1.8)
        if p:
            x, y = g.at_bearing(c, b, VU_ARC_R - 43)
            face_ink.text(x, y, str(p), 13, FONT_NUM_REG)
    x, y = g.at_bearing(c, g.vu_bearing(0.0) + 1.0, VU_ARC_R - 43)
    face_ink.text(x, y, "%", 13, FONT_NUM_REG)
    face_ink.text(c[0], 338, "VU", 44, FONT_DEMI, spacing=4)


def shadow_march(height, steps=40):
    """Hard cast shadows of the height field: a pixel is in shadow when some
    point toward the light stands above the ray to the light."""
    lxy = math.hypot(LIGHT[0], LIGHT[1])
    ux, uy = -LIGHT[0] / lxy, -LIGHT[1] / lxy     # from the occluder toward the shadow
    rise = LIGHT[2] / lxy
    lit = np.ones_like(height)
    hmax = height.max()
    for t in range(1, steps + 1):
        ox, oy = int(round(ux * t)), int(round(uy * t))
        src = np.full_like(height, -1e9)
        src[oy:, ox:] = height[:H - oy, :W - ox]
        lit = np.where(src > height + t * rise + 0.2, 0.0, lit)
        if t * rise > hmax - height.min():
            break
    return lit


def build(out_path=None):
    rng = np.random.default_rng(20240611)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64) + 0.5

    # --- base material: brushed aluminium with a warm anodised tint --------
    base = np.array([0.742, 0.736, 0.718])
    # hairlines of the brushing, a softer band structure, and fine tooth
    hair = im.blur(im.blur(noise(rng, (H, W), 0), 0.35, axes=(0,)), 45, axes=(1,))
    hair /= hair.std()
    bands = im.blur(im.blur(noise(rng, (H, W), 0), 1.6, axes=(0,)), 160, axes=(1,))
    bands /= bands.std()
    tooth = im.blur(noise(rng, (H, W), 0), 4, axes=(1,))
    tooth /= tooth.std()
    mottle = noise(rng, (H // 4 + 1, W // 4 + 1), 9)
    mottle = np.kron(mottle, np.ones((4, 4)))[:H, :W]
    mottle = im.blur(mottle, 6)
    tone = 1 + 0.011 * hair + 0.009 * bands + 0.008 * tooth + 0.012 * mottle
    albedo = np.dstack([np.full((H, W), c) for c in im.srgb_to_linear(base)]) * tone[..., None]
    height = 0.08 * tooth + 0.05 * hair
    gloss = np.full((H, W), 0.10)      # broad sheen strength
    sharp = np.zeros((H, W))           # sharp (chrome) highlight strength

    # --- panel edges: a small chamfer all round -----------------------------
    edge = np.minimum.reduce([xx, yy, W - xx, H - yy])
    height -= np.clip(4.0 - edge, 0, 4) * 1.1

    # --- rack ear slots and screws -----------------------------------------
    for i, (sx, sy) in enumerate(RACK_SCREWS):
        d_slot = rounded_rect_sdf(xx, yy, sx - 27, sy - 12.5, sx + 27, sy + 12.5, 12.5)
        hole = smoothstep(0.8, -0.8, d_slot)
        height = height * (1 - hole) - 14 * hole
        albedo = albedo * (1 - hole[..., None]) + hole[..., None] * im.srgb_to_linear(np.array([0.07, 0.07, 0.075]))
        ox = sx + (3 if i < 2 else -3) * (1 if i % 2 == 0 else -1)
        _screw(xx, yy, ox, sy, 14.5, rng, albedo, height, gloss, sharp, washer=17.5)

    # --- meter bezel and recessed face ---------------------------------------
    vx, vy, vw, vh = g.FP["vuWindow"]
    d_in = rounded_rect_sdf(xx, yy, vx, vy, vx + vw, vy + vh, 5)
    d_out = rounded_rect_sdf(xx, yy, vx - BEZEL_MARGIN, vy - BEZEL_MARGIN, vx + vw + BEZEL_MARGIN,
                             vy + vh + BEZEL_MARGIN, BEZEL_RADIUS)
    frame = smoothstep(0.7, -0.7, d_out) * smoothstep(-0.7, 0.7, d_in)
    t = np.clip(d_in / (d_in - d_out + 1e-9), 0, 1)   # 0 at the window, 1 at the outer rim
    profile = 9.0 * np.sin(np.pi * np.clip(0.08 + t * 0.92, 0, 1)) ** 0.55 + 1.0
    face = smoothstep(0.6, -0.6, d_in)
    bezel_col = im.srgb_to_linear(np.array([0.085, 0.08, 0.075]))
    bezel_tex = 1 + 0.05 * im.blur(noise(rng, (H, W), 0), 1.2)
    height = height * (1 - frame - face) + frame * profile - face * 22.0
    albedo = albedo * (1 - frame[..., None]) + frame[..., None] * bezel_col * bezel_tex[..., None]
    gloss = gloss * (1 - frame) + frame * 0.35
    paper = im.srgb_to_linear(np.array([0.925, 0.885, 0.745]))
    fibre = 1 + 0.018 * noise(rng, (H, W), 0.7) + 0.02 * im.blur(noise(rng, (H, W), 0), 14)
    # the face yellows toward the edges of the window, and the deep box of
    # the meter keeps light from its edges, most under the top of the bezel
    age = 1 - 0.06 * smoothstep(-60, 0, d_in)
    age *= 1 - 0.22 * smoothstep(-26, 0, d_in) * (0.6 + 0.4 * smoothstep(vy + 60, vy, yy))
    face_col = paper * (fibre * age)[..., None] * np.array([1.0, 0.99, 0.95])
    albedo = albedo * (1 - face[..., None]) + face[..., None] * face_col
    gloss = gloss * (1 - face) + face * 0.02
    for bx, by in ((vx - 12, vy - 12), (vx + vw + 12, vy - 12), (vx - 12, vy + vh + 12),
                   (vx + vw + 12, vy + vh + 12)):
        _screw(xx, yy, bx, by, 6.2, rng, albedo, height, gloss, sharp, washer=0, base_height=10.0)

    # zero-adjust screw of the meter movement, in the bezel under the window
    _screw(xx, yy, g.NEEDLE_PIVOT[0], vy + vh + BEZEL_MARGIN / 2, 6.8, rng, albedo, height, gloss, sharp,
           washer=0, base_height=9.0, slotted=True)

    # --- pilot lamp: chrome bezel and an unlit red jewel -------------------------
    lx, ly = g.LAMP_CENTRE
    r = np.hypot(xx - lx, yy - ly)
    ring = smoothstep(19.5, 18.5, r) * smoothstep(10.5, 11.5, r)
    ring_h = 6.5 * np.sqrt(np.clip(1 - ((r - 15.0) / 4.4) ** 2, 0, 1))
    jewel = smoothstep(11.5, 10.5, r)
    ang = np.arctan2(yy - ly, xx - lx)
    facet = np.cos(6 * ang) * 0.5 + 0.5
    jewel_h = 6.0 + 3.0 * np.sqrt(np.clip(1 - (r / 11.5) ** 2, 0, 1)) + 0.6 * facet * (r / 11.5)
    height = height * (1 - ring - jewel) + ring * (ring_h + 1.0) + jewel * jewel_h
    chrome = im.srgb_to_linear(np.array([0.5, 0.5, 0.5]))
    ruby = im.srgb_to_linear(np.array([0.36, 0.05, 0.035])) * (0.7 + 0.5 * facet)[..., None]
    albedo = albedo * (1 - ring - jewel)[..., None] + ring[..., None] * chrome + jewel[..., None] * ruby
    sharp = sharp + (ring + jewel) * 0.9
    gloss = gloss * (1 - ring - jewel)

    # --- knob wear: fine scuffs in the finish around each knob -----------------
    for name in ("gain", "peak", "sel"):
        art = g.KNOBS[name]
        px, py = art["pivot"]
        rr = np.hypot(xx - px, yy - py)
        lo = {"gain": 88, "peak": 87, "sel": 72}[name]
        ring_wear = smoothstep(lo, lo + 6, rr) * smoothstep(lo + 26, lo + 12, rr)
        tone_w = 1 + 0.035 * ring_wear * im.blur(noise(rng, (H, W), 0), 1.0, axes=(0,))
        albedo *= tone_w[..., None]

    # --- handling marks: grime along the lower edge, finger smudges ------------
    grime = 0.06 * smoothstep(36, 0, H - yy) + 0.03 * smoothstep(30, 0, yy)
    grime += 0.04 * smoothstep(70, 0, np.minimum(xx, W - xx)) * (0.6 + 0.4 * np.clip(im.blur(noise(rng, (H, W), 0), 12) * 0.5 + 0.5, 0, 1))
    albedo *= (1 - grime)[..., None]
    smudge_sites = [(265, 453, 60), (1780, 467, 58), (569, 414, 125), (1475, 413, 120), (1776, 260, 95), (640, 560, 50)]
    for sx, sy, spread in smudge_sites:
        for _ in range(3):
            fx = sx + rng.uniform(-spread, spread)
            fy = sy + rng.uniform(-spread, spread) * 0.8
            rx, ry = rng.uniform(9, 15), rng.uniform(12, 19)
            rot = rng.uniform(0, math.pi)
            u = (xx - fx) * math.cos(rot) + (yy - fy) * math.sin(rot)
            v = -(xx - fx) * math.sin(rot) + (yy - fy) * math.cos(rot)
            rr = np.sqrt((u / rx) ** 2 + (v / ry) ** 2)
            m = smoothstep(1.0, 0.55, rr)
            ridges = 0.5 + 0.5 * np.cos(np.sqrt(u * u + (v * 0.8) ** 2) * 2 * math.pi / 1.6)
            albedo *= (1 + m * (0.012 + 0.012 * ridges))[..., None]

    # --- printing -----------------------------------------------------------
    ink = Ink()
    print_scales(ink)
    print_selector(ink)
    print_switches(ink)
    print_names(ink)
    face_ink, red_ink = Ink(), Ink()
    print_meter(face_ink, red_ink)
    cov = ink.coverage()
    # worn ink: tiny dropouts where the print has rubbed off
    wear = np.clip(noise(rng, (H, W), 0.8) * 0.5 - 1.05, 0, 1)
    cov = cov * (1 - wear)
    ink_col = im.srgb_to_linear(np.array([0.045, 0.043, 0.045]))
    albedo = albedo * (1 - cov[..., None]) + cov[..., None] * ink_col
    height += cov * 0.25
    gloss = gloss * (1 - cov) + cov * 0.16
    fcov = face_ink.coverage() * face
    rcov = red_ink.coverage() * face
    albedo = albedo * (1 - fcov[..., None]) + fcov[..., None] * im.srgb_to_linear(np.array([0.06, 0.055, 0.05]))
    albedo = albedo * (1 - rcov[..., None]) + rcov[..., None] * im.srgb_to_linear(np.array([0.66, 0.1, 0.07]))

    # --- scratches -------------------------------------------------------------
    scratch = Image.new("L", (W * SS, H * SS), 0)
    sd = ImageDraw.Draw(scratch)
    for _ in range(90):
        x0, y0 = rng.uniform(0, W), rng.uniform(0, H)
        length = rng.uniform(8, 120)
        a = rng.uniform(-0.5, 0.5) + (0 if rng.uniform() < 0.7 else math.pi / 2)
        bend = rng.uniform(-0.004, 0.004)
        pts = []
        for k in range(12):
            s = length * k / 11
            pts.append(((x0 + s * math.cos(a + bend * s)) * SS, (y0 + s * math.sin(a + bend * s)) * SS))
        sd.line(pts, fill=int(rng.uniform(40, 140)), width=1)
    sc = np.asarray(scratch, dtype=np.float64).reshape(H, SS, W, SS).mean(axis=(1, 3)) / 255.0
    sc *= (1 - face - frame)
    albedo *= (1 + 0.5 * sc)[..., None]

    # --- lighting ------------------------------------------------------------
    gy, gx = np.gradient(height)
    n = np.dstack([-gx, -gy, np.ones_like(height)])
    n /= np.linalg.norm(n, axis=2, keepdims=True)
    ndl = np.clip(n @ LIGHT, 0, 1)
    diffuse = ndl / LIGHT[2]
    half = LIGHT + np.array([0, 0, 1.0])
    half /= np.linalg.norm(half)
    ndh = np.clip(n @ half, 0, 1)
    hard = shadow_march(height)
    lit = 0.5 * im.blur(hard, 1.2) + 0.5 * im.blur(hard, 4.0)
    ao = 1 - 0.6 * np.clip((im.blur(height, 5) - height) / 8, 0, 1)
    # soft key: brighter toward the upper left, gentle fall-off to the corners
    key = 1.08 - 0.12 * ((xx / W) * 0.55 + (yy / H) * 0.45) - 0.16 * ((xx / W - 0.45) ** 2 + (yy / H - 0.42) ** 2 * 2.2)
    # the brushing spreads the softbox into a soft vertical sheen
    key += 0.035 * np.exp(-((xx / W - 0.33) / 0.16) ** 2)
    ambient = 0.42
    shade = (ambient + (1 - ambient) * diffuse * (0.25 + 0.75 * lit)) * ao * key
    rgb = albedo * shade[..., None]
    sheen = gloss * ndh ** 18 * 0.35 * (0.3 + 0.7 * lit)
    spark = sharp * (ndh ** 120 * 2.2 + 0.25 * np.clip(n[..., 2] - 0.6, 0, 1)) * (0.2 + 0.8 * lit)
    rgb = rgb + (sheen + spark)[..., None] * np.array([1.0, 0.99, 0.96])

    # glass over the meter face: faint veiling reflection and a broad streak
    vx0 = (xx - vx) / vw
    vy0 = (yy - vy) / vh
    streak = smoothstep(0.28, 0.0, np.abs((vx0 * 0.8 - vy0 * 0.55) - 0.05)) * 0.035
    veil = 0.012 + streak + 0.02 * smoothstep(0.5, 0.0, vy0)
    rgb = rgb * (1 - face[..., None] * 0.04) + (face * veil)[..., None]

    out = im.linear_to_srgb(rgb)
    out = out + rng.standard_normal((H, W, 1)) * (0.9 / 255.0) + rng.standard_normal((H, W, 3)) * (0.5 / 255.0)
    return im.to_u8(out)


def _screw(xx, yy, sx, sy, radius, rng, albedo, height, gloss, sharp, washer=0.0, base_height=0.0, slotted=False):
    """Dome-head cross-recess (or slotted) screw, with an optional flat washer, in place."""
    r = np.hypot(xx - sx, yy - sy)
    if washer > 0:
        wm = smoothstep(washer + 0.6, washer - 0.6, r)
        height[...] = height * (1 - wm) + wm * 2.0
        albedo[...] = albedo * (1 - wm[..., None]) + wm[..., None] * im.srgb_to_linear(np.array([0.58, 0.57, 0.55]))
        sharp[...] = sharp + wm * 0.25
    head = smoothstep(radius + 0.6, radius - 0.6, r)
    dome = np.sqrt(np.clip(1 - (r / radius) ** 2, 0, 1)) * radius * 0.38
    a = rng.uniform(0, math.pi)
    u = (xx - sx) * math.cos(a) + (yy - sy) * math.sin(a)
    v = -(xx - sx) * math.sin(a) + (yy - sy) * math.cos(a)
    w = radius * 0.11
    arm = radius * 0.62
    cross = smoothstep(w + 0.7, w - 0.7, np.abs(u)) * smoothstep(arm + 0.6, arm - 0.6, np.abs(v))
    if slotted:
        cross = smoothstep(w + 0.5, w - 0.5, np.abs(u)) * smoothstep(radius - 0.5, radius - 1.5, np.abs(v))
    else:
        cross = cross + smoothstep(w + 0.7, w - 0.7, np.abs(v)) * smoothstep(arm + 0.6, arm - 0.6, np.abs(u))
    cross = np.clip(cross, 0, 1) * head
    top = base_height + (2.0 if washer > 0 else 0) + dome - cross * radius * 0.3
    height[...] = height * (1 - head) + head * top
    metal = im.srgb_to_linear(np.array([0.6, 0.6, 0.6])) * (1 - 0.6 * cross)[..., None]
    albedo[...] = albedo * (1 - head[..., None]) + head[..., None] * metal
    sharp[...] = sharp * (1 - head) + head * 0.8
    gloss[...] = gloss * (1 - head)
