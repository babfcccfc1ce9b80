"""Small image helpers on float arrays (0..1)."""

import numpy as np


def srgb_to_linear(c):
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(c):
    c = np.clip(c, 0, 1)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * c ** (1 / 2.4) - 0.055)


def unpremultiply_linear(pre):
    """Premultiplied linear RGBA to straight-alpha sRGB RGBA."""
    a = pre[..., 3:4]
    rgb = np.where(a > 1e-6, pre[..., :3] / np.maximum(a, 1e-6), 0)
    return np.dstack([linear_to_srgb(rgb), a])


def _box1d(a, r, axis):
    if r < 1:
        return a
    a = np.moveaxis(a, axis, 0)
    n = a.shape[0]
    pad = np.concatenate([np.repeat(a[:1], r + 1, 0), a, np.repeat(a[-1:], r, 0)], 0)
    c = np.cumsum(pad, axis=0)
    out = (c[2 * r + 1:] - c[:-2 * r - 1]) / (2 * r + 1)
    return np.moveaxis(out[:n], 0, axis)


def blur(a, sigma, axes=(0, 1)):
    """Approximate Gaussian blur by three box passes per axis."""
    if sigma <= 0:
        return a
    r = max(1, int(round((np.sqrt(4 * sigma * sigma + 1) - 1) / 2)))
    out = a.astype(np.float64)
    for axis in axes:
        for _ in range(3):
            out = _box1d(out, r, axis)
    return out


def over(top, bottom):
    """Straight-alpha 'top over bottom' for RGBA float images."""
    at = top[..., 3:4]
    ab = bottom[..., 3:4]
    a = at + ab * (1 - at)
    rgb = (top[..., :3] * at + bottom[..., :3] * ab * (1 - at)) / np.maximum(a, 1e-9)
    return np.dstack([rgb, a])


def to_u8(img):
    return np.clip(np.floor(img * 255.0 + 0.5), 0, 255).astype(np.uint8)
