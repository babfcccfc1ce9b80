"""Minimal PNG writing: 8 bits per channel, no interlace, and nothing but the
IHDR, IDAT and IEND chunks, so the files decode the same everywhere and the
bytes depend only on the pixels."""

import struct
import zlib

import numpy as np


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _paeth_rows(img):
    """Paeth-filter every row (filter type 4); works on whole rows at once
    because the filter reads only unfiltered neighbours."""
    h, w, c = img.shape
    a = np.zeros_like(img, dtype=np.int16)
    b = np.zeros_like(img, dtype=np.int16)
    d = np.zeros_like(img, dtype=np.int16)
    x = img.astype(np.int16)
    a[:, 1:, :] = x[:, :-1, :]
    b[1:, :, :] = x[:-1, :, :]
    d[1:, 1:, :] = x[:-1, :-1, :]
    p = a + b - d
    pa = np.abs(p - a)
    pb = np.abs(p - b)
    pc = np.abs(p - d)
    pred = np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, d))
    out = ((x - pred) & 0xFF).astype(np.uint8).reshape(h, w * c)
    return np.hstack([np.full((h, 1), 4, dtype=np.uint8), out])


def write_png(path, img):
    img = np.ascontiguousarray(img, dtype=np.uint8)
    h, w, c = img.shape
    colour_type = {3: 2, 4: 6}[c]
    raw = _paeth_rows(img).tobytes()
    data = b"\x89PNG\r\n\x1a\n"
    data += _chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0))
    data += _chunk(b"IDAT", zlib.compress(raw, 9))
    data += _chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def read_chunks(path):
    """Returns the list of (type, data) chunks of a PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos = 8
    chunks = []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        chunks.append((kind.decode("latin-1"), data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return chunks
