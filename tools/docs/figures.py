#!/usr/bin/python3
"""Measures Velmora through its VST 3 interface and draws the user guide's plots.

Audio goes through the built bundle with velmora-render; the needle comes from the
processor's published position (velmora-probe). Data files and PNGs land in OUT.
usage: figures.py BUILD_DIR OUT_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

RATE = 48000


def write_wav(path, samples, rate=RATE):
    """32-bit float WAV; samples is (frames, channels)."""
    data = np.asarray(samples, dtype="<f4")
    if data.ndim == 1:
        data = data[:, None]
    frames, channels = data.shape
    body = data.tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(body)) + body)


def read_wav(path):
    with open(path, "rb") as f:
        raw = f.read()
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        tag, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        chunk = raw[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", chunk[:16])
        elif tag == b"data":
            data = chunk
        pos += 8 + size + (size & 1)
    kind, channels, _, _, _, bits = fmt
    if kind in (3, 0xFFFE) and bits == 32:
        samples = np.frombuffer(data, dtype="<f4")
    elif bits == 32:
        samples = np.frombuffer(data, dtype="<i4") / 2.0**31
    else:
        raise SystemExit(f"unexpected WAV format {fmt} in {path}")
    return samples.reshape(-1, channels).astype(np.float64)


class Plugin:
    def __init__(self, build, scratch):
        self.render = os.path.join(build, "velmora-render")
        self.probe = os.path.join(build, "velmora-probe")
        self.scratch = scratch
        self.count = 0

    def process(self, main, settings, key=None):
        self.count += 1
        stem = os.path.join(self.scratch, f"r{self.count}")
        write_wav(stem + "-in.wav", main)
        args = [self.render]
        for name, value in settings.items():
            args += ["--set", f"{name}={value}"]
        if key is not None:
            write_wav(stem + "-key.wav", key)
            args += ["--key", stem + "-key.wav"]
        args += [stem + "-in.wav", stem + "-out.wav"]
        # Its progress line and summary are not wanted here; its message is, if it fails.
        done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"velmora-render failed: {done.stderr.strip()}")
        out = read_wav(stem + "-out.wav")
        for suffix in ("-in.wav", "-out.wav", "-key.wav"):
            if os.path.exists(stem + suffix):
                os.remove(stem + suffix)
        return out


def square(n, amplitude, frequency=1000.0):
    # 48 samples per period at 1 kHz: every sample is ±amplitude, so the detector reads the peak exactly.
    t = np.arange(n)
    return amplitude * np.where((t * frequency / RATE) % 1.0 < 0.5, 1.0, -1.0)


def sine(n, amplitude, frequency=1000.0):
    return amplitude * np.sin(2 * np.pi * frequency * np.arange(n) / RATE)


def db(x):
    return 20 * np.log10(np.maximum(x, 1e-12))


def stairs(levels_db, step_seconds, wave):
    step = int(step_seconds * RATE)
    return np.concatenate([wave(step, 10 ** (l / 20)) for l in levels_db]), step


def transfer_curves(plugin, out):
    """Steady output level against input level, a 1 kHz square wave climbing in 1 dB steps."""
    levels = np.arange(-60.0, 7.0, 1.0)
    signal, step = stairs(levels, 0.4, square)
    stereo = np.stack([signal, signal], axis=1)
    checks = []
    for limit in (0, 1):
        for peak in (20, 35, 50, 70):
            y = plugin.process(stereo, {"peak": peak, "gain": 40, "limit": limit})[:, 0]
            measured = [np.mean(np.abs(y[i * step + step // 2:(i + 1) * step])) for i in range(len(levels))]
            name = f"transfer-{'limit' if limit else 'compress'}-{peak}.dat"
            with open(os.path.join(out, name), "w") as f:
                for l, m in zip(levels, measured):
                    f.write(f"{l:.1f} {db(m):.4f}\n")
            checks.append((limit, peak, levels, db(np.array(measured))))
    return checks


def reduction_after_bursts(plugin, out):
    """Gain reduction of a quiet probe while a 0 dBFS key plays for 0.1 s or for 10 s, then stops."""
    probe_level = 10 ** (-40 / 20)
    results = {}
    for label, burst in (("short", 0.1), ("sustained", 10.0)):
        lead, tail = int(0.2 * RATE), int(6.0 * RATE)
        n = lead + int(burst * RATE) + tail
        key = np.zeros(n)
        key[lead:lead + int(burst * RATE)] = square(int(burst * RATE), 1.0)
        main = square(n, probe_level)
        y = plugin.process(np.stack([main, main], axis=1), {"scExternal": 1}, key=np.stack([key, key], axis=1))[:, 0]
        period = RATE // 1000
        gain = np.abs(y[: n - n % period]).reshape(-1, period).mean(axis=1) / probe_level
        times = (np.arange(len(gain)) + 1) * period / RATE - (lead + int(burst * RATE)) / RATE
        with open(os.path.join(out, f"release-{label}.dat"), "w") as f:
            for t, g in zip(times, gain):
                if t >= -0.3:
                    f.write(f"{t:.4f} {-db(g):.4f}\n")
        results[label] = (times, -db(gain))
    return results


def output_stage_distortion(plugin, out):
    """Harmonics of a 1 kHz sine through the output stage alone (external key with no key: no reduction)."""
    levels = np.arange(-30.0, 13.0, 1.0)
    signal, step = stairs(levels, 0.5, sine)
    y = plugin.process(np.stack([signal, signal], axis=1), {"scExternal": 1, "gain": 40})[:, 0]
    window = RATE // 4  # 250 whole periods
    t = np.arange(window)
    rows = []
    for i, level in enumerate(levels):
        seg = y[(i + 1) * step - window:(i + 1) * step]
        amps = []
        for h in range(1, 10):
            c = np.cos(2 * np.pi * 1000 * h * t / RATE)
            s = np.sin(2 * np.pi * 1000 * h * t / RATE)
            amps.append(2 / window * np.hypot(seg @ c, seg @ s))
        thd = np.sqrt(np.sum(np.square(amps[1:]))) / amps[0]
        rows.append((level, 100 * thd, 100 * amps[1] / amps[0], 100 * amps[2] / amps[0]))
    with open(os.path.join(out, "distortion.dat"), "w") as f:
        for row in rows:
            f.write("%.1f %.6g %.6g %.6g\n" % row)
    return rows


def frequency_response(plugin, out):
    """Magnitude of the impulse response at a low level, where the output stage is linear."""
    n = 1 << 19
    impulse = np.zeros(n)
    impulse[0] = 0.1
    y = plugin.process(np.stack([impulse, impulse], axis=1), {"scExternal": 1, "gain": 40})[:, 0]
    spectrum = np.abs(np.fft.rfft(y)) / 0.1
    freqs = np.fft.rfftfreq(n, 1 / RATE)
    picks = np.unique(np.round(np.logspace(np.log10(freqs[1]), np.log10(RATE / 2), 400) / freqs[1]).astype(int))
    with open(os.path.join(out, "frequency.dat"), "w") as f:
        for k in picks[picks < len(freqs)]:
            f.write(f"{freqs[k]:.4f} {db(spectrum[k]):.4f}\n")
    return freqs, db(spectrum)


def needle_step(plugin, out):
    text = subprocess.run([plugin.probe, "needle", "1", "-18"], check=True, capture_output=True, text=True).stdout
    with open(os.path.join(out, "needle.dat"), "w") as f:
        f.write(text)
    rows = np.array([[float(v) for v in line.split()] for line in text.splitlines() if not line.startswith("#")])
    return rows


PLOTS = r"""
set terminal pngcairo size 1200,760 font "Sans,15" linewidth 2
set grid lc rgb "#cccccc"
set key left top box opaque

set output "transfer.png"
set multiplot layout 1,2 title "Static transfer: 1 kHz square wave, Gain 40 (0 dB make-up)"
set xlabel "input level (dBFS)"; set ylabel "output level (dBFS)"
set xrange [-60:6]; set yrange [-60:6]; set size ratio -1
set title "Compress (3:1, 12 dB knee)"
plot x title "unity" dt 2 lc rgb "#999999", \
  "transfer-compress-20.dat" w l t "Peak 20", "transfer-compress-35.dat" w l t "Peak 35", \
  "transfer-compress-50.dat" w l t "Peak 50", "transfer-compress-70.dat" w l t "Peak 70"
set title "Limit (10:1, 2 dB knee)"
plot x title "unity" dt 2 lc rgb "#999999", \
  "transfer-limit-20.dat" w l t "Peak 20", "transfer-limit-35.dat" w l t "Peak 35", \
  "transfer-limit-50.dat" w l t "Peak 50", "transfer-limit-70.dat" w l t "Peak 70"
unset multiplot
set size noratio

set output "release.png"
set title "Release after a 0 dBFS key stops (Compress, Peak 35)"
set xlabel "time after the key stops (s)"; set ylabel "gain reduction (dB)"
set xrange [-0.3:6]; set yrange [0:13]; set key right top
plot "release-short.dat" w l t "after a 0.1 s burst", "release-sustained.dat" w l t "after 10 s of compression"

set output "needle.png"
set title "VU needle, \"Output +4\": a -18 dBFS 1 kHz sine starts at 0.1 s"
set xlabel "time (s)"; set ylabel "needle position (1.0 = 0 VU)"
set xrange [0:1.5]; set yrange [0:1.1]; set key right bottom
plot 1 t "0 VU" dt 2 lc rgb "#999999", "needle.dat" w l t "published needle position"

set output "distortion.png"
set title "Output stage distortion, 1 kHz sine, no gain reduction"
set xlabel "input peak level (dBFS)"; set ylabel "distortion (% of the fundamental)"
set xrange [-30:12]; set yrange [0.001:30]; set logscale y; set key left top
plot "distortion.dat" u 1:2 w lp pt 7 ps 0.6 t "THD (2nd-9th)", "" u 1:3 w l t "2nd harmonic", "" u 1:4 w l t "3rd harmonic"
unset logscale y

set output "frequency.png"
set title "Frequency response at low level"
set xlabel "frequency (Hz)"; set ylabel "gain (dB)"
set logscale x; set xrange [0.5:24000]; set yrange [-24:3]; set key right bottom
plot -3 t "-3 dB" dt 2 lc rgb "#999999", "frequency.dat" w l t "Velmora"
"""


def main():
    build, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        plugin = Plugin(build, scratch)
        checks = transfer_curves(plugin, out)
        release = reduction_after_bursts(plugin, out)
        distortion = output_stage_distortion(plugin, out)
        freqs, response = frequency_response(plugin, out)
        needle = needle_step(plugin, out)
    subprocess.run(["gnuplot"], input=PLOTS, text=True, check=True, cwd=out)

    # The figures the guide quotes, measured from the data just written.
    lines = []
    for limit, peak, levels, measured in checks:
        reduction = levels - measured
        onset = levels[np.argmax(reduction > 0.05)]
        threshold = 6 - 0.68 * peak
        knee = 2.0 if limit else 12.0
        # Above the knee and below the level where the saturation starts to bend the output.
        above = (levels >= threshold + knee / 2 + 1) & (levels <= -3)
        ratio = "-"
        if np.count_nonzero(above) >= 3:
            ratio = f"1:{1 / np.polyfit(levels[above], measured[above], 1)[0]:.2f}"
        lines.append(f"{'Limit' if limit else 'Compress'} peak {peak}: threshold {threshold:.1f} dBFS, "
                     f"reduction above 0.05 dB from {onset:.0f} dBFS, slope above the knee {ratio}")
    for label, (t, gr) in release.items():
        at = lambda s: gr[np.argmin(np.abs(t - s))]
        lines.append(f"release after {label}: {at(-0.01):.2f} dB before the stop, {at(0.2):.2f} dB at 0.2 s, "
                     f"{at(1.0):.2f} dB at 1 s, {at(3.0):.2f} dB at 3 s")
    peak_needle = needle[:, 1].max()
    lines.append(f"needle: overshoot to {peak_needle:.4f}, settles at {needle[-1, 1]:.4f}")
    for level, thd, h2, h3 in distortion:
        if level in (-18.0, 0.0, 6.0):
            lines.append(f"distortion at {level:+.0f} dBFS: THD {thd:.3f} %, H2 {h2:.3f} %, H3 {h3:.3f} %")
    corner = freqs[1:][np.argmax(response[1:] > -3.0)]
    lines.append(f"frequency response: -3 dB at {corner:.2f} Hz, {response[np.argmin(np.abs(freqs - 1000))]:.3f} dB at 1 kHz")
    with open(os.path.join(out, "figures.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
