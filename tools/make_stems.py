#!/usr/bin/python3
"""Synthesises the six built-in dry stems of the standalone program.

Run by hand from the repository root (Debian's python3 with python3-numpy,
plus espeak-ng and ffmpeg):

    /usr/bin/python3 tools/make_stems.py            # writes resources/stems/*.m4a
    /usr/bin/python3 tools/make_stems.py --wav DIR  # also keeps the float WAVs in DIR
    /usr/bin/python3 tools/make_stems.py --check    # decodes the committed stems and
                                                    # checks rate, length, levels, DC, seam

One song for all six: A minor, 90 BPM, eight bars of 4/4 (21.33 s, exactly
1,024,000 frames at 48 kHz, stereo), chords Am F C G Am F Dm E. Every part is
rendered circularly: what rings past the last bar is folded back onto the
first, and the static filters work on the whole loop at once, so the stems
loop without a seam. A few milliseconds of fade at both ends keep a decoder
that leaves AAC priming or padding in place from clicking.

The instruments: drums (synthesised kick, snare, hats, toms, crash), a
plucked-string bass and a fingerpicked guitar (Karplus-Strong), an FM
electric piano, and a sung vocal whose words come from espeak-ng and whose
pitch, timing, vibrato and breath come from here. The 2-bus stem is their
mix. All randomness has fixed seeds; the output is the same on every run.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SR = 48000
BPM = 90
BEAT = SR * 60 // BPM            # 32000 frames
BAR = 4 * BEAT
BARS = 8
LOOP = BARS * BAR                # 1,024,000 frames
PEAK_DBFS = -2.0                 # before AAC, which overshoots a little
EDGE_FADE = int(0.003 * SR)

# Chord per bar: root (MIDI) and quality.
CHORDS = [(45, "m"), (41, ""), (48, ""), (43, ""), (45, "m"), (41, ""), (50, "m"), (40, "")]

STEM_FILES = ["01_vocal_dry.m4a", "02_drums_dry.m4a", "03_guitar_dry.m4a",
              "04_keys_dry.m4a", "05_bass_dry.m4a", "06_mixbus_dry.m4a"]


def midi_hz(m):
    return 440.0 * 2.0 ** ((np.asarray(m, dtype=np.float64) - 69.0) / 12.0)


def db(x):
    return 10.0 ** (x / 20.0)


# ------------------------------------------------------------ loop buffers

class Track:
    """A stereo loop that accepts events running past its end (they wrap)."""

    def __init__(self, tail_seconds=4.0):
        self.buf = np.zeros((2, LOOP + int(tail_seconds * SR)), np.float64)

    def add(self, start, mono=None, left=None, right=None, pan=0.0):
        start = int(round(start)) % LOOP
        if mono is not None:
            g_l = np.cos((pan + 1.0) * np.pi / 4.0) * np.sqrt(2.0)
            g_r = np.sin((pan + 1.0) * np.pi / 4.0) * np.sqrt(2.0)
            left, right = mono * g_l, mono * g_r
        n = len(left)
        end = min(start + n, self.buf.shape[1])
        self.buf[0, start:end] += left[:end - start]
        self.buf[1, start:end] += right[:end - start]

    def loop(self):
        out = self.buf[:, :LOOP].copy()
        tail = self.buf[:, LOOP:]
        k = 0
        while k < tail.shape[1]:
            n = min(LOOP, tail.shape[1] - k)
            out[:, :n] += tail[:, k:k + n]
            k += n
        return out


def circular_filter(x, response):
    """Filters a loop (channels x frames) with a frequency response given as
    a function of frequency in Hz; circular, so the loop stays seamless."""
    X = np.fft.rfft(x, axis=-1)
    f = np.fft.rfftfreq(x.shape[-1], 1.0 / SR)
    H = response(f)
    return np.fft.irfft(X * H, n=x.shape[-1], axis=-1)


def fft_filter(x, response, sr=SR):
    """Linear (zero-padded) filtering of a short one-shot."""
    n = len(x)
    m = 1 << int(np.ceil(np.log2(n * 2)))
    X = np.fft.rfft(x, m)
    f = np.fft.rfftfreq(m, 1.0 / sr)
    return np.fft.irfft(X * response(f), m)[:n]


# Analogue-style filter responses (magnitude and phase) on a frequency grid.
def hp(fc, order=2, q=0.7071):
    def r(f):
        s = 1j * np.maximum(f, 1e-6) / fc
        h = s * s / (s * s + s / q + 1.0)
        return h ** (order // 2) if order >= 2 else s / (s + 1.0)
    return r


def lp(fc, order=2, q=0.7071):
    def r(f):
        s = 1j * f / fc
        h = 1.0 / (s * s + s / q + 1.0)
        return h ** (order // 2) if order >= 2 else 1.0 / (s + 1.0)
    return r


def bell(fc, gain_db, q):
    A = db(gain_db / 2.0)

    def r(f):
        s = 1j * f / fc
        return (s * s + s * A / q + 1.0) / (s * s + s / (A * q) + 1.0)
    return r


def shelf_hi(fc, gain_db):
    A = db(gain_db / 2.0)

    def r(f):
        s = 1j * f / fc
        return A * (A * s * s + np.sqrt(A) / 0.7071 * s + 1.0) / (s * s + np.sqrt(A) / 0.7071 * s + A)
    return r


def chain(*responses):
    def r(f):
        h = np.ones_like(f, dtype=np.complex128)
        for q in responses:
            h = h * q(f)
        return h
    return r


def finish(x, peak_dbfs=PEAK_DBFS):
    """DC off, peak to the target, short fades at the loop ends."""
    x = x - x.mean(axis=1, keepdims=True)
    x = x * (db(peak_dbfs) / np.max(np.abs(x)))
    ramp = 0.5 - 0.5 * np.cos(np.linspace(0.0, np.pi, EDGE_FADE))
    x[:, :EDGE_FADE] *= ramp
    x[:, -EDGE_FADE:] *= ramp[::-1]
    return x


def beat_time(beat, rng=None, jitter_ms=0.0):
    t = beat * BEAT
    if rng is not None and jitter_ms > 0:
        t += rng.normal(0.0, jitter_ms * 1e-3 * SR)
    return t


# ------------------------------------------------------------------ drums

def kick(rng, vel):
    n = int(0.6 * SR)
    t = np.arange(n) / SR
    f = 46.0 + 120.0 * np.exp(-t / 0.032) + 30.0 * np.exp(-t / 0.004)
    ph = 2 * np.pi * np.cumsum(f) / SR
    body = np.sin(ph) * (np.exp(-t / 0.30) * (1 - np.exp(-t / 0.0008)))
    click = fft_filter(rng.standard_normal(n) * np.exp(-t / 0.0025), chain(hp(1800), lp(9000)))
    x = 0.95 * body + 0.35 * click
    return np.tanh(1.6 * x * vel) / np.tanh(1.6)


def snare(rng, vel):
    n = int(0.5 * SR)
    t = np.arange(n) / SR
    drop = 1.0 + 0.08 * np.exp(-t / 0.01)
    tone = (np.sin(2 * np.pi * 182 * drop * t) + 0.5 * np.sin(2 * np.pi * 331 * drop * t)) * np.exp(-t / 0.055)
    noise = rng.standard_normal(n)
    wires = fft_filter(noise, chain(hp(1600), bell(5200, 4, 0.8), lp(11000))) * (
        0.65 * np.exp(-t / 0.11) + 0.35 * np.exp(-t / 0.03))
    snap = fft_filter(noise, chain(hp(600), lp(4000))) * np.exp(-t / 0.012)
    env = 1 - np.exp(-t / 0.0006)
    x = (0.55 * tone + 0.65 * wires / np.std(wires[:2000]) * 0.25 + 0.3 * snap / np.std(snap[:600]) * 0.3) * env
    bright = 0.6 + 0.4 * vel
    return np.tanh(1.3 * x * vel * bright)


HAT_PARTIALS = np.array([205.3, 304.4, 369.6, 522.7, 540.0, 800.0]) * 1.72


def hat(rng, vel, open_hat=False):
    n = int((0.9 if open_hat else 0.25) * SR)
    t = np.arange(n) / SR
    metal = np.sum([np.sign(np.sin(2 * np.pi * f * t + rng.uniform(0, 6.3))) for f in HAT_PARTIALS], axis=0)
    noise = rng.standard_normal(n)
    src = 0.6 * metal / 6.0 + 0.4 * noise
    x = fft_filter(src, chain(hp(6500, 4), bell(10500, 3, 1.0), lp(16000)))
    decay = 0.32 if open_hat else 0.028 + 0.012 * vel
    env = np.exp(-t / decay) * (1 - np.exp(-t / 0.0004))
    return x * env * vel / np.std(x[:2000])


def tom(rng, vel, f0):
    n = int(0.8 * SR)
    t = np.arange(n) / SR
    f = f0 * (1.0 + 0.35 * np.exp(-t / 0.04))
    ph = 2 * np.pi * np.cumsum(f) / SR
    x = np.sin(ph) * np.exp(-t / 0.28) + 0.15 * fft_filter(rng.standard_normal(n), chain(hp(800), lp(5000))) * np.exp(-t / 0.03)
    return np.tanh(1.4 * x * vel)


def crash(rng, vel):
    n = int(3.2 * SR)
    t = np.arange(n) / SR
    partials = rng.uniform(300, 9000, 40)
    metal = np.sum([np.sin(2 * np.pi * f * t + rng.uniform(0, 6.3)) for f in partials], axis=0) / 40
    noise = rng.standard_normal(n)
    x = fft_filter(0.4 * metal + noise, chain(hp(3000, 2), bell(7000, 3, 0.7), lp(15000)))
    env = (0.7 * np.exp(-t / 0.9) + 0.3 * np.exp(-t / 0.12)) * (1 - np.exp(-t / 0.001))
    return x * env * vel / np.std(x[:5000])


def render_drums():
    rng = np.random.default_rng(902)
    tr = Track(4.0)
    for bar in range(BARS):
        b0 = bar * 4
        last = bar == BARS - 1
        kicks = [0, 1.5, 2.0] + ([2.75] if bar % 2 else [3.5])
        if last:
            kicks = [0, 1.5, 2.0]
        for k in kicks:
            tr.add(beat_time(b0 + k, rng, 1.5), kick(rng, 0.95 if k in (0, 2.0) else 0.8), pan=0.0)
        for s in (1, 3):
            if last and s == 3:
                continue
            tr.add(beat_time(b0 + s, rng, 2.0), snare(rng, rng.uniform(0.88, 0.96)), pan=0.04)
        for g in (1.75, 3.5 + 0.25 * (bar % 2)):
            if not last:
                tr.add(beat_time(b0 + g, rng, 3.0), snare(rng, rng.uniform(0.22, 0.3)), pan=0.04)
        hats = np.arange(0, 4, 0.5)
        if bar % 2:
            hats = np.append(hats, [3.25])
        for h in hats:
            if last and h >= 3:
                continue
            open_hat = (h == 3.5 and bar in (3,))
            accent = 0.75 if h % 1 == 0 else 0.5
            tr.add(beat_time(b0 + h, rng, 3.0), hat(rng, accent * rng.uniform(0.85, 1.0), open_hat), pan=0.35)
        if last:
            # Fill into the top of the loop: snare and two toms.
            for i, (b, kind) in enumerate([(3.0, "s"), (3.25, "s"), (3.5, "t1"), (3.75, "t2")]):
                if kind == "s":
                    tr.add(beat_time(b0 + b, rng, 2.0), snare(rng, 0.7 + 0.1 * i), pan=0.04)
                else:
                    f0, pan = (150.0, 0.25) if kind == "t1" else (105.0, -0.3)
                    tr.add(beat_time(b0 + b, rng, 2.0), tom(rng, 0.9, f0), pan=pan)
            tr.add(beat_time(b0 + 3.5), hat(rng, 0.5), pan=0.35)
    tr.add(0, crash(rng, 0.55), pan=-0.35)
    x = tr.loop()
    x = circular_filter(x, chain(hp(28, 2), bell(4000, 1.0, 0.9)))
    return finish(x)


# --------------------------------------------------------- plucked strings

def karplus_strong(freq, seconds, rng, brightness=0.6, pick=0.18, decay=0.996, oversample=4,
                   loss_taps=None, excitation=None, mute_at=None):
    """A plucked string: integer delay at an oversampled rate (fine tuning),
    an averaging loss filter (longer = the highs die sooner), filtered noise
    pluck with a pick-position comb."""
    fs = SR * oversample
    taps = loss_taps or 2 * oversample
    # The averaging filter adds (taps - 1) / 2 samples to the loop.
    N = int(round(fs / freq - (taps - 1) / 2.0))
    n_out = int(seconds * SR)
    n = n_out * oversample
    exc = rng.uniform(-1.0, 1.0, N) if excitation is None else excitation(N)
    # Brightness: smooth the pluck, then comb it for where the string was picked.
    k = max(1, int(round((1.0 - brightness) * 0.12 * N)))
    exc = np.convolve(np.concatenate([exc, exc]), np.ones(k) / k, mode="same")[N // 2:N // 2 + N]
    p = max(1, int(pick * N))
    exc = exc - np.roll(exc, p)
    exc -= exc.mean()
    off = taps
    y = np.zeros(off + n + N)
    y[off:off + N] = exc
    pos = off + N
    while pos < len(y):
        end = min(pos + N, len(y))
        acc = np.zeros(end - pos)
        for j in range(taps):
            acc += y[pos - N - j:end - N - j]
        y[pos:end] = decay * acc / taps
        pos = end
    y = y[off:off + n]
    # Back to 48 kHz through a windowed-sinc low-pass.
    m = 16 * oversample + 1
    h = np.sinc((np.arange(m) - m // 2) / oversample) * np.hanning(m)
    h /= h.sum()
    y = np.convolve(y, h, mode="same")[::oversample][:n_out]
    if mute_at is not None and mute_at < n_out:
        t = np.arange(n_out - mute_at) / SR
        y[mute_at:] *= np.exp(-t / 0.025)
    return y


def render_bass():
    rng = np.random.default_rng(405)
    tr = Track(3.0)
    # (beat in bar, length in beats, interval above the chord root, velocity)
    groove = [(0, 1.4, 0, 1.0), (1.5, 0.4, 0, 0.7), (2.0, 0.9, 12, 0.85), (3.0, 0.4, 7, 0.8), (3.5, 0.45, 10, 0.75)]
    for bar, (root, qual) in enumerate(CHORDS):
        r = root - 12 if root >= 43 else root
        if bar == BARS - 1:
            pattern = [(0, 1.4, 0, 1.0), (1.5, 0.4, 0, 0.7), (2.0, 0.9, 7, 0.85), (3.0, 0.45, 4, 0.8), (3.5, 0.45, 2, 0.8)]
        elif bar in (1, 5):
            pattern = [(0, 1.4, 0, 1.0), (1.5, 0.4, 0, 0.7), (2.0, 0.9, 12, 0.85), (3.0, 0.4, 7, 0.8), (3.5, 0.45, 4, 0.75)]
        else:
            pattern = groove
        for b, length, iv, vel in pattern:
            if qual == "m" and iv == 4:
                iv = 3
            if qual == "" and iv == 10:
                iv = 11 if bar == 2 else 10
            f = float(midi_hz(r + iv))
            dur = length * BEAT / SR
            y = karplus_strong(f, dur + 0.5, rng, brightness=0.4 + 0.1 * vel, pick=0.22, decay=0.9998,
                               oversample=2, loss_taps=24, mute_at=int(dur * SR))
            t = np.arange(len(y)) / SR
            fund = np.sin(2 * np.pi * f * t) * np.exp(-t / 1.2)
            fund[int(dur * SR):] *= np.exp(-np.arange(len(y) - int(dur * SR)) / SR / 0.025)
            y = y / (np.max(np.abs(y)) + 1e-9) * 0.7 + 0.45 * fund
            y *= 1 - np.exp(-t / 0.002)
            tr.add(beat_time(bar * 4 + b, rng, 2.0), np.tanh(1.5 * vel * y), pan=0.0)
    x = tr.loop()
    x = circular_filter(x, chain(hp(32, 2), bell(90, 2.0, 0.9), bell(700, 1.5, 1.2), lp(4500, 2)))
    return finish(x)


GUITAR_VOICINGS = {
    0: [45, 52, 57, 60, 64],          # Am
    1: [41, 48, 53, 57, 60],          # F
    2: [48, 52, 55, 60, 64],          # C
    3: [43, 47, 50, 55, 59],          # G
    4: [45, 52, 57, 60, 64],          # Am
    5: [41, 48, 53, 57, 60],          # F
    6: [50, 57, 62, 65, 69],          # Dm
    7: [40, 47, 52, 56, 59],          # E
}


def render_guitar():
    rng = np.random.default_rng(1964)
    tr = Track(4.0)
    order = [0, 2, 3, 4, 3, 2, 1, 3]
    for bar in range(BARS):
        v = GUITAR_VOICINGS[bar]
        for i, s in enumerate(order):
            b = bar * 4 + i * 0.5
            # The whole chord rings until the next bar, then the fingers damp it.
            ring = (4 - i * 0.5) * BEAT / SR + 0.06
            vel = (0.95 if i == 0 else 0.7 if i % 2 == 0 else 0.6) * rng.uniform(0.9, 1.0)
            y = karplus_strong(float(midi_hz(v[s])), ring + 0.8, rng, brightness=0.5 + 0.25 * vel,
                               pick=0.13 + 0.02 * rng.random(), decay=0.9985, oversample=4,
                               mute_at=int(ring * SR))
            y = y / (np.std(y[: int(0.2 * SR)]) + 1e-9) * 0.1 * vel
            pan = -0.15 + 0.3 * (s / 4.0)
            tr.add(beat_time(b, rng, 4.0), y, pan=pan)
    x = tr.loop()
    # Body and microphone: the box resonances of a small acoustic guitar.
    body = chain(hp(75, 2), bell(105, 4.0, 2.0), bell(220, 2.5, 2.5), bell(420, -2.0, 1.5),
                 bell(1100, -1.5, 1.2), bell(3200, 2.5, 1.0), lp(9500, 2))
    left = circular_filter(x[0:1], chain(body, bell(160, 1.5, 2.0)))
    right = circular_filter(x[1:2], chain(body, bell(2400, 1.5, 1.5)))
    return finish(np.vstack([left, right]))


# -------------------------------------------------------------- FM piano

KEYS_VOICINGS = {
    0: [57, 60, 64, 67],   # Am7
    1: [57, 60, 64, 65],   # Fmaj7
    2: [55, 60, 64, 67],   # C
    3: [55, 59, 62, 65],   # G7
    4: [57, 60, 64, 67],   # Am7
    5: [57, 60, 64, 65],   # Fmaj7
    6: [57, 60, 62, 65],   # Dm7
    7: [56, 59, 62, 64],   # E7
}


def ep_note(freq, vel, dur, rng):
    n = int((dur + 1.2) * SR)
    t = np.arange(n) / SR
    off = int(dur * SR)
    index = (1.6 * vel + 0.4) * np.exp(-t / 0.35) + 0.25
    mod = np.sin(2 * np.pi * freq * t + rng.uniform(0, 6.3))
    body = np.sin(2 * np.pi * freq * t + index * mod)
    tine_mod = np.sin(2 * np.pi * freq * 14.0 * t)
    tine = np.sin(2 * np.pi * freq * t + 2.2 * vel * np.exp(-t / 0.012) * tine_mod) - np.sin(2 * np.pi * freq * t)
    bark = np.sin(2 * np.pi * freq * 2.0 * t) * np.exp(-t / 0.12) * 0.25 * vel
    decay = 2.6 * (220.0 / freq) ** 0.4
    env = np.exp(-t / decay) * (1 - np.exp(-t / 0.0015))
    rel = np.ones(n)
    rel[off:] = np.exp(-(np.arange(n - off)) / SR / 0.09)
    return (body + 0.5 * tine + bark) * env * rel * vel


def render_keys():
    rng = np.random.default_rng(1975)
    tr = Track(3.0)
    # Comping: a held chord on the one, a push on the and of two, a short stab on four.
    hits = [(0.0, 1.4, 0.85), (1.5, 1.3, 0.7), (3.0, 0.9, 0.6)]
    for bar in range(BARS):
        for b, dur, vel in hits:
            if bar == BARS - 1 and b == 3.0:
                b, dur = 2.9, 1.0
            for j, m in enumerate(KEYS_VOICINGS[bar]):
                spread = j * 0.006 * SR * rng.uniform(0.5, 1.0)   # the fingers land a little apart
                v = vel * rng.uniform(0.88, 1.0)
                y = ep_note(float(midi_hz(m)), v, dur * BEAT / SR, rng)
                pan = (m - 61) / 12.0 * 0.45
                tr.add(beat_time(bar * 4 + b, rng, 4.0) + spread, y, pan=pan)
    x = tr.loop()
    x = circular_filter(x, chain(hp(90, 2), bell(350, -1.5, 1.0), bell(2200, 1.5, 1.0), lp(8000, 2)))
    # The amp's gentle stereo tremolo: four cycles a bar, so it loops.
    ph = 2 * np.pi * 4.0 * np.arange(LOOP) / BAR
    trem = 0.12 * np.sin(ph)
    x[0] *= 1 + trem
    x[1] *= 1 - trem
    return finish(np.tanh(1.2 * x / np.max(np.abs(x))))


# ------------------------------------------------------------------ vocal

VOCAL_SR = 22050                  # espeak-ng's rate; the loop is 470,400 frames there
V_LOOP = LOOP * VOCAL_SR // SR
V_N = 1024
V_HOP = 128
V_LIFTER = 48

# (syllable, start beat, length in beats, MIDI pitch or (pitch, pitch at beat) for a bend)
MELODY = [
    ("hold", 0.5, 1.0, 64), ("me", 1.5, 0.5, 62), ("now", 2.0, 1.5, 60),
    ("the", 4.0, 0.5, 60), ("night", 4.5, 1.0, 69), ("is", 5.5, 0.5, 67), ("long", 6.0, 1.75, 65),
    ("stay", 8.5, 1.0, 64), ("with", 9.5, 0.5, 62), ("me", 10.0, 1.5, 60),
    ("till", 12.0, 0.5, 59), ("the", 12.5, 0.5, 60), ("dawn", 13.0, 2.5, 62),
    ("all", 16.5, 0.5, 64), ("the", 17.0, 0.5, 64), ("lights", 17.5, 1.0, 69), ("go", 18.5, 0.5, 67),
    ("down", 19.0, 0.75, 64), ("so", 19.75, 0.25, 62), ("slow", 20.0, 2.0, 60),
    ("don't", 24.5, 1.0, 69), ("let", 25.5, 0.5, 67), ("go", 26.0, 4.0, (65, 28.0, 64)),
]


WEAK_SYLLABLES = {"me", "the", "is", "with", "till", "so", "let"}


def espeak_syllable(word, tmp):
    path = os.path.join(tmp, "syl.wav")
    subprocess.run(["espeak-ng", "-v", "en-us+f2", "-s", "95", "-p", "12", "-w", path, word],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(path, "rb") as w:
        assert w.getframerate() == VOCAL_SR and w.getsampwidth() == 2
        return np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(np.float64) / 32768.0


def stft(x):
    win = np.hanning(V_N)
    pad = np.concatenate([np.zeros(V_N // 2), x, np.zeros(V_N)])
    frames = (len(pad) - V_N) // V_HOP
    idx = np.arange(V_N)[None, :] + V_HOP * np.arange(frames)[:, None]
    return np.fft.rfft(pad[idx] * win, axis=1)


def envelope_frames(x):
    """Per frame: minimum-phase spectral envelope (cepstral), voicing 0-1, level."""
    X = stft(x)
    mag = np.abs(X) + 1e-7
    cep = np.fft.irfft(np.log(mag), axis=1)
    lift = np.zeros(V_N)
    lift[0] = 1.0
    lift[1:V_LIFTER] = 2.0 * (0.5 + 0.5 * np.cos(np.pi * np.arange(1, V_LIFTER) / V_LIFTER))
    env = np.exp(np.fft.rfft(cep * lift[None, :], axis=1))
    # Voicing from the normalised autocorrelation in the range of a voice's pitch.
    ac = np.fft.irfft(mag ** 2, axis=1)
    lo, hi = VOCAL_SR // 400, VOCAL_SR // 70
    voicing = np.max(ac[:, lo:hi], axis=1) / (ac[:, 0] + 1e-12)
    level = np.sqrt(np.mean(mag ** 2, axis=1))
    return env, np.clip((voicing - 0.35) / 0.35, 0.0, 1.0), level


def syllable_frames(word, tmp):
    env, voiced, level = envelope_frames(espeak_syllable(word, tmp))
    ldb = 20 * np.log10(level + 1e-12)
    active = np.where(ldb > ldb.max() - 42)[0]
    a0, a1 = active[0], active[-1] + 1
    core = (voiced > 0.5) & (ldb > ldb.max() - 18)
    idx = np.where(core[a0:a1])[0] + a0
    v0, v1 = (idx[0], idx[-1] + 1) if len(idx) else (a0, a1)
    # Every word's vowel at the same level: the singer, not espeak, sets the dynamics.
    core_level = np.sqrt(np.mean(np.abs(env[v0:v1]) ** 2))
    return env / core_level, voiced, level, a0, a1, v0, v1


def render_vocal():
    rng = np.random.default_rng(2110)
    frames_total = V_LOOP // V_HOP
    bins = V_N // 2 + 1
    out_env = np.zeros((frames_total + 64, bins), np.complex128)
    out_weight = np.zeros(frames_total + 64)
    out_voiced = np.zeros(frames_total + 64)
    beat_frames = BEAT * VOCAL_SR / SR / V_HOP
    pitch_points = []  # (frame, midi)
    tmp = tempfile.mkdtemp(prefix="kestrivaune-vocal-")
    try:
        for i, (syl, start, length, pitch) in enumerate(MELODY):
            env, voiced, level, a0, a1, v0, v1 = syllable_frames(syl, tmp)
            onset = min(v0 - a0 + 4, 14)                 # consonant and vowel attack, at most ~80 ms
            coda = min(a1 - v1 + 6, 16)
            next_start = MELODY[(i + 1) % len(MELODY)][1] + (BARS * 4 if i + 1 == len(MELODY) else 0)
            phrase_end = next_start - (start + length) > 0.2
            t0 = int(round(start * beat_frames))
            # The last word of a phrase is let go a little late and dies away.
            t1 = int(round((start + length + (0.2 if phrase_end else 0.0)) * beat_frames)) - 2
            body = max(4, t1 - t0 - coda)
            src_on = np.arange(v0 + 4 - onset, v0 + 4)
            src_body = np.linspace(v0 + 4, max(v0 + 5, v1 - 6), body)
            src_coda = np.arange(v1 - 6, v1 - 6 + coda)
            src = np.concatenate([src_on, src_body, src_coda])
            dst = np.arange(t0 - onset, t0 - onset + len(src))
            lo = np.clip(np.floor(src).astype(int), 0, len(env) - 1)
            hi = np.clip(lo + 1, 0, len(env) - 1)
            fr = (src - np.floor(src))[:, None]
            e = env[lo] * (1 - fr) + env[hi] * fr
            vv = voiced[lo] * (1 - fr[:, 0]) + voiced[hi] * fr[:, 0]
            w = np.ones(len(dst))
            w[:3] = [0.3, 0.6, 0.85]
            # Releases fall evenly in decibels: a short one between words,
            # a longer one (to -45 dB over ~130 ms) at the end of a phrase.
            release = min(len(w) // 2, 22 if phrase_end else 5)
            w[-release:] = db(-45.0 * np.linspace(0.0, 1.0, release + 1)[1:] ** (1.0 if phrase_end else 1.6))
            # Small words are sung lighter; long notes swell a little.
            accent = db(-3.5) if syl in WEAK_SYLLABLES else 1.0
            swell = 1.0 + 0.18 * np.sin(np.pi * np.clip(np.arange(len(dst)) / max(1, len(dst)), 0, 1)) * (length >= 1.5)
            e = e * (accent * swell)[:, None]
            dst_c = dst % frames_total
            out_env[dst_c] += e * w[:, None]
            out_weight[dst_c] += w
            out_voiced[dst_c] += vv * w
            if isinstance(pitch, tuple):
                p0, bend_beat, p1 = pitch
                pitch_points += [(t0, p0), (int(bend_beat * beat_frames) - 6, p0), (int(bend_beat * beat_frames) + 6, p1),
                                 (t0 + body + coda, p1)]
            else:
                pitch_points += [(t0, pitch), (t0 + body + coda, pitch)]
    finally:
        shutil.rmtree(tmp)

    nz = out_weight > 1e-6
    out_voiced[nz] /= out_weight[nz]
    out_env[nz] /= np.maximum(out_weight[nz], 1.0)[:, None]
    out_env = out_env[:frames_total]
    out_voiced = out_voiced[:frames_total]

    # Pitch contour per sample: held notes, quick glides, a scoop into each
    # note, vibrato that grows as a note is held, and a little drift.
    n = V_LOOP
    fpos = np.arange(n) / V_HOP
    pts = sorted(pitch_points)
    px = np.array([p[0] for p in pts], np.float64)
    py = np.array([p[1] for p in pts], np.float64)
    midi = np.interp(fpos, px, py)
    starts = [int(round(s * beat_frames)) for _, s, _, _ in MELODY]
    lengths = [int(round(l * beat_frames)) for _, _, l, _ in MELODY]
    scoop = np.zeros(n)
    vib_depth = np.zeros(n)
    for s, l in zip(starts, lengths):
        a = s * V_HOP
        b = (s + l) * V_HOP
        t = np.arange(b - a) / VOCAL_SR
        scoop[a:b] += -0.45 * np.exp(-t / 0.05)
        vib_depth[a:b] = 0.32 * np.clip((t - 0.22) / 0.35, 0.0, 1.0)
    t = np.arange(n) / VOCAL_SR
    vib_rate = 5.4 + 0.3 * np.sin(2 * np.pi * 0.23 * t)
    vib = vib_depth * np.sin(2 * np.pi * np.cumsum(vib_rate) / VOCAL_SR)
    drift = np.interp(t, np.linspace(0, t[-1], 90), rng.normal(0, 0.06, 90))
    jitter = np.convolve(rng.normal(0, 0.02, n), np.ones(40) / 40, mode="same")
    f0 = midi_hz(midi + scoop + vib + drift + jitter)

    # Excitation: band-limited pulse train (flat spectrum) with breath noise
    # riding on the glottal cycle, and plain noise for the unvoiced sounds.
    phase = 2 * np.pi * np.cumsum(f0) / VOCAL_SR
    pulse = np.zeros(n)
    for k in range(1, 80):
        # The glottal source falls off above the singer's formant region.
        w = np.clip((10000.0 - k * f0) / 1200.0, 0.0, 1.0) / np.sqrt(1.0 + (k * f0 / 4500.0) ** 2)
        if not w.any():
            break
        pulse += w * np.cos(k * phase)
    harmonics = np.clip(10000.0 / f0, 1, 80)
    pulse /= np.sqrt(harmonics / 2.0)
    noise = rng.standard_normal(n)
    breath = noise * (0.5 + 0.5 * np.cos(phase)) * 0.22
    vs = np.interp(fpos, np.arange(len(out_voiced)), out_voiced)
    exc = vs * (pulse + breath) + (1 - vs) * noise * 1.1

    # Cross-synthesis: the excitation's spectrum shaped by the sung envelope.
    E = stft(np.concatenate([exc, exc[:V_N]]))[:frames_total]
    Y = E * out_env
    win = np.hanning(V_N)
    y = np.zeros(V_LOOP + 2 * V_N)
    norm = np.zeros_like(y)
    seg = np.fft.irfft(Y, n=V_N, axis=1) * win[None, :]
    for i in range(frames_total):
        y[i * V_HOP:i * V_HOP + V_N] += seg[i]
        norm[i * V_HOP:i * V_HOP + V_N] += win ** 2
    y = y[V_N // 2:V_N // 2 + V_LOOP + V_N] / np.maximum(norm[V_N // 2:V_N // 2 + V_LOOP + V_N], 1e-3)
    loopy = y[:V_LOOP].copy()
    loopy[:V_N] += y[V_LOOP:V_LOOP + V_N]

    # Up to 48 kHz over the whole loop (exact and circular).
    Yf = np.fft.rfft(loopy)
    up = np.zeros(LOOP // 2 + 1, np.complex128)
    up[:len(Yf)] = Yf
    voc = np.fft.irfft(up, n=LOOP) * (LOOP / V_LOOP)

    # Air: the band above espeak's, breath and sibilance following the voice.
    env_amp = np.convolve(np.abs(voc), np.ones(480) / 480, mode="same")
    unv = np.interp(np.arange(LOOP) / SR * VOCAL_SR / V_HOP, np.arange(len(out_voiced)), 1 - out_voiced)
    air_src = np.real(circular_filter(rng.standard_normal((1, LOOP)), chain(hp(9000, 4), lp(16000, 2))))[0]
    voc = voc + air_src * env_amp * (0.05 + 0.5 * unv)
    voc = voc + breaths(rng, np.max(np.abs(voc)))
    x = np.vstack([voc, voc])
    x = circular_filter(x, chain(hp(85, 2), bell(250, -2.0, 1.0), bell(2000, 2.5, 0.9), bell(4200, -1.5, 1.2),
                                 shelf_hi(10000, 1.5)))
    return finish(x, -3.0)


def breaths(rng, peak):
    """The singer's in-breaths before the phrases that follow a long rest."""
    out = np.zeros(LOOP)
    ends = [(s + l) for _, s, l, _ in MELODY]
    for i, (_, start, _, _) in enumerate(MELODY):
        rest = start - (ends[i - 1] - (BARS * 4 if i == 0 else 0))
        if rest < 0.9:
            continue
        n = int(0.36 * SR)
        t = np.arange(n) / n
        env = np.sin(np.pi * t ** 0.7) ** 2
        noise = fft_filter(rng.standard_normal(n), chain(hp(700, 2), bell(1800, 5.0, 1.2), bell(5500, 3.0, 1.5), lp(9000, 2)))
        b = noise / np.std(noise) * env * peak * db(-34.0)
        t0 = int(beat_time(start) - 0.42 * SR)
        idx = (t0 + np.arange(n)) % LOOP
        out[idx] += b
    return out


# -------------------------------------------------------------------- mix

def bus_compress(x, threshold_db=-14.0, ratio=2.0, attack=0.01, release=0.18):
    """A slow, gentle bus compressor; its detector runs twice round the loop
    so that the gain at the end of the loop flows into the start."""
    block = 32
    level = np.max(np.abs(x), axis=0)
    level = level[:len(level) // block * block].reshape(-1, block).max(axis=1)
    a = np.exp(-block / (attack * SR))
    r = np.exp(-block / (release * SR))
    g_db = np.zeros(len(level))
    env = 0.0
    for _ in range(2):
        for i, v in enumerate(level):
            env = v + (env - v) * (a if v > env else r)
            over = 20 * np.log10(max(env, 1e-9)) - threshold_db
            g_db[i] = -over * (1 - 1 / ratio) if over > 0 else 0.0
    g = db(np.repeat(g_db, block))
    return x * g[None, :]


def render_mix(parts):
    gains = {"vocal": -1.5, "drums": -4.0, "guitar": -8.0, "keys": -10.0, "bass": -7.5}
    x = sum(parts[k] * db(g) for k, g in gains.items())
    x = x / np.max(np.abs(x)) * 0.7
    x = bus_compress(x)
    return finish(x)


# ----------------------------------------------------------------- output

def write_float_wav(path, x):
    data = np.ascontiguousarray(x.T.astype("<f4")).tobytes()
    frames = x.shape[1]
    fmt = (3).to_bytes(2, "little") + (2).to_bytes(2, "little") + SR.to_bytes(4, "little") + \
        (SR * 8).to_bytes(4, "little") + (8).to_bytes(2, "little") + (32).to_bytes(2, "little") + \
        (0).to_bytes(2, "little")
    with open(path, "wb") as f:
        f.write(b"RIFF" + (4 + 26 + 12 + 8 + len(data)).to_bytes(4, "little") + b"WAVE")
        f.write(b"fmt " + (18).to_bytes(4, "little") + fmt)
        f.write(b"fact" + (4).to_bytes(4, "little") + frames.to_bytes(4, "little"))
        f.write(b"data" + len(data).to_bytes(4, "little") + data)


def encode_m4a(wav_path, m4a_path):
    subprocess.run(["ffmpeg", "-y", "-v", "error", "-i", wav_path, "-c:a", "aac", "-b:a", "192k",
                    "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact",
                    "-movflags", "+faststart", m4a_path], check=True)


def decode_m4a(path):
    """Frames of a stem as ffmpeg decodes it (priming removed), channels x frames."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-ac", "2", "-ar", str(SR), "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return np.frombuffer(out, "<f4").reshape(-1, 2).T.astype(np.float64)


def check_stem(x):
    """Faults of one decoded stem: what a looping player and a listener rely on."""
    faults = []
    frames = x.shape[1]
    if not 20 * SR <= frames <= 40 * SR:
        faults.append("length %.2f s" % (frames / SR))
    peak = 20 * np.log10(np.max(np.abs(x)) + 1e-12)
    if not -3.5 <= peak <= -0.9:
        faults.append("peak %.2f dBFS" % peak)
    dc = np.max(np.abs(x.mean(axis=1)))
    if dc > 1e-3:
        faults.append("DC %.5f" % dc)
    # A click at the loop point shows as curvature far above what the music has.
    twice = np.concatenate([x, x], axis=1)
    curve = np.max(np.abs(np.diff(twice, 2, axis=1)), axis=0)
    seam = curve[frames - 64:frames + 64].max()
    usual = np.percentile(curve[1000:frames - 1000], 99.9)
    if seam > usual:
        faults.append("seam curvature %.4f above the music's %.4f" % (seam, usual))
    return faults


def check_outputs(out_dir):
    faults = []
    for name in STEM_FILES:
        path = os.path.join(out_dir, name)
        if not os.path.isfile(path):
            faults.append(name + ": missing")
            continue
        faults += [name + ": " + f for f in check_stem(decode_m4a(path))]
    return faults


def main():
    ap = argparse.ArgumentParser(description="Synthesise the six built-in dry stems.")
    ap.add_argument("--wav", metavar="DIR", help="also keep the 32-bit float WAV masters in DIR")
    ap.add_argument("--check", action="store_true", help="verify the committed stems, write nothing")
    ap.add_argument("--only", choices=["vocal", "drums", "guitar", "keys", "bass"],
                    help="render one part only (to DIR given by --wav), for auditioning")
    args = ap.parse_args()

    if args.check:
        faults = check_outputs(os.path.join(ROOT, "resources", "stems"))
        for f in faults:
            print("FAULT:", f)
        print("stems: %d faults" % len(faults))
        return 1 if faults else 0

    renderers = {"vocal": render_vocal, "drums": render_drums, "guitar": render_guitar,
                 "keys": render_keys, "bass": render_bass}
    if args.only:
        if not args.wav:
            ap.error("--only needs --wav")
        os.makedirs(args.wav, exist_ok=True)
        write_float_wav(os.path.join(args.wav, args.only + ".wav"), renderers[args.only]())
        return 0

    parts = {}
    for name, fn in renderers.items():
        print("rendering", name, flush=True)
        parts[name] = fn()
    print("mixing", flush=True)
    parts["mixbus"] = render_mix(parts)

    out_dir = os.path.join(ROOT, "resources", "stems")
    os.makedirs(out_dir, exist_ok=True)
    work = args.wav or tempfile.mkdtemp(prefix="kestrivaune-stems-")
    os.makedirs(work, exist_ok=True)
    try:
        for file_name, key in zip(STEM_FILES, ["vocal", "drums", "guitar", "keys", "bass", "mixbus"]):
            wav_path = os.path.join(work, file_name.replace(".m4a", ".wav"))
            write_float_wav(wav_path, parts[key])
            encode_m4a(wav_path, os.path.join(out_dir, file_name))
    finally:
        if not args.wav:
            shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
