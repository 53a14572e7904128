#!/usr/bin/python3
"""Renders the pictures that Kestrivaune ships.

Run by hand from the repository root (Debian's python3 with python3-numpy and
python3-pil):

    /usr/bin/python3 tools/make_pictures.py

It writes, and the outputs are committed:
    resources/pictures/editor_background.png   1620 x 1080, opaque
    resources/pictures/knob_cap.rgba           128 x 128, R G B A, premultiplied
    resources/pictures/knob_cap.png            preview of the knob cap
    resources/pictures/tube_logo.rgba          64 x 64, R G B A, premultiplied
    resources/pictures/tube_logo.png           preview of the logo
    resources/icon/kestrivaune.ico             16, 24, 32, 48 and 256 px

With --check it writes nothing and verifies the committed files instead:
sizes, opacity, premultiplied alpha, transparent corners and the icon's
images. With --preview DIR it also writes DIR/editor_composite.png: the background at
the 1080 x 720 design size with knob caps and the logo drawn where the editor
draws them, for checking that wells, caps and sockets line up.

Every noise source has a fixed seed, so the same script gives the same files.
The editor draws all text, lights and values on top of these pictures, so
they carry none.
"""

import argparse
import os
import struct
import sys
import io

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Design space of the editor and the background's pixels per design unit.
DESIGN_W, DESIGN_H = 1080.0, 720.0
BG_SCALE = 1.5
BG_W, BG_H = int(DESIGN_W * BG_SCALE), int(DESIGN_H * BG_SCALE)

# The editor's knob rows: knobRect (x, y, w, h), valueRect (x, y, w, h), small.
BIG_KNOB_X = [22 + 74 * i for i in range(14)]
KNOBS = []
for hx in BIG_KNOB_X:
    KNOBS.append(((hx + 7.5, 438.0, 56.0, 56.0), (hx + 3.5, 516.0, 64.0, 21.0), False))
for hx in (28.0, 116.0, 204.0, 556.0, 644.0):
    KNOBS.append(((hx + 16.0, 590.0, 52.0, 52.0), (hx + 5.0, 647.0, 74.0, 20.0), True))

DOT_RING = {False: 24.92, True: 22.51}
CAP_HALF = {False: 20.8, True: 18.8}
# Fraction of the knob picture's half-side that the cap's circle fills.
CAP_RADIUS_FRACTION = 58.0 / 64.0

LOGO_RECT = (20.0, 8.0, 50.0, 41.0)

# Section tints (sRGB): warm copper, brushed silver, dark graphite.
COPPER = (0.46, 0.285, 0.19)
SILVER = (0.30, 0.315, 0.34)
DARK = (0.105, 0.112, 0.128)


# ---------------------------------------------------------------- helpers

def srgb_to_linear(c):
    c = np.asarray(c, dtype=np.float32)
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * np.power(c, 1 / 2.4) - 0.055)


def box_blur_axis(a, r, axis):
    if r <= 0:
        return a
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    p = np.pad(a, pad, mode="edge")
    c = np.cumsum(p, axis=axis, dtype=np.float64)
    n = a.shape[axis]
    hi = np.take(c, np.arange(2 * r + 1, 2 * r + 1 + n), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return ((hi - lo) / (2 * r + 1)).astype(np.float32)


def blur(a, sigma, axes=(0, 1)):
    """Three box passes per axis: close to a Gaussian of the given sigma (pixels)."""
    if sigma <= 0:
        return a
    r = max(1, int(round((np.sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)))
    for axis in axes:
        for _ in range(3):
            a = box_blur_axis(a, r, axis)
    return a


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def rrect_sdf(X, Y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) * 0.5, (y0 + y1) * 0.5
    hx, hy = (x1 - x0) * 0.5 - r, (y1 - y0) * 0.5 - r
    qx = np.abs(X - cx) - hx
    qy = np.abs(Y - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - r


def circle_sdf(X, Y, cx, cy, r):
    return np.hypot(X - cx, Y - cy) - r


def arc_sdf(X, Y, cx, cy, R, a0, a1):
    """Distance to the circular arc of radius R from angle a0 clockwise to a1 (screen angles)."""
    dx, dy = X - cx, Y - cy
    ang = np.mod(np.arctan2(dy, dx) - a0, 2 * np.pi)
    span = a1 - a0
    on = ang <= span
    d_ring = np.abs(np.hypot(dx, dy) - R)
    e0 = np.hypot(dx - R * np.cos(a0), dy - R * np.sin(a0))
    e1 = np.hypot(dx - R * np.cos(a1), dy - R * np.sin(a1))
    return np.where(on, d_ring, np.minimum(e0, e1))


def coverage(d, px_per_unit):
    """Anti-aliased inside coverage of a signed distance in design units."""
    return np.clip(0.5 - d * px_per_unit, 0.0, 1.0)


def shade(height, albedo, px_per_unit, light=(-0.42, -0.78, 0.85), ambient=0.42,
          spec_strength=0.0, spec_power=40.0, spec_mask=None):
    """Lambert plus Blinn highlight from a height field in design units (y grows downwards)."""
    gy, gx = np.gradient(height * px_per_unit)
    nx, ny, nz = -gx, -gy, np.ones_like(height)
    norm = np.sqrt(nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx / norm, ny / norm, nz / norm
    L = np.array(light, dtype=np.float32)
    L = L / np.linalg.norm(L)
    ndl = np.clip(nx * L[0] + ny * L[1] + nz * L[2], 0.0, None) / L[2]
    lit = ambient + (1.0 - ambient) * ndl
    out = albedo * lit[..., None]
    if spec_strength > 0:
        Hv = L + np.array([0, 0, 1.0], dtype=np.float32)
        Hv = Hv / np.linalg.norm(Hv)
        ndh = np.clip(nx * Hv[0] + ny * Hv[1] + nz * Hv[2], 0.0, 1.0)
        flat = Hv[2] ** spec_power
        spec = np.clip(ndh ** spec_power - flat, 0.0, None) * spec_strength
        if spec_mask is not None:
            spec = spec * spec_mask
        out = out + spec[..., None]
    return out


def brushed_noise(rng, h, w, streak_px, cross_px=0.6):
    n = rng.standard_normal((h, w)).astype(np.float32)
    s = blur(n, streak_px, axes=(1,))
    s = blur(s, cross_px, axes=(0,))
    s /= s.std() + 1e-9
    fine = rng.standard_normal((h, w)).astype(np.float32)
    fine = blur(fine, 0.5)
    fine /= fine.std() + 1e-9
    return 0.8 * s + 0.2 * fine


def mottle(rng, h, w, sigma):
    n = blur(rng.standard_normal((h, w)).astype(np.float32), sigma)
    return n / (n.std() + 1e-9)


def premultiplied_rgba(rgb, alpha):
    a = np.clip(alpha, 0.0, 1.0)
    out = np.empty(rgb.shape[:2] + (4,), dtype=np.float32)
    out[..., :3] = np.clip(rgb, 0.0, 1.0) * a[..., None]
    out[..., 3] = a
    return np.round(out * 255.0).astype(np.uint8)


def straight_from_premultiplied(px):
    f = px.astype(np.float32)
    a = f[..., 3:4]
    rgb = np.where(a > 0, f[..., :3] * 255.0 / np.maximum(a, 1.0), 0.0)
    return np.concatenate([np.clip(np.round(rgb), 0, 255), a], axis=2).astype(np.uint8)


def downsample(a, k):
    h, w = a.shape[0] // k, a.shape[1] // k
    return a[:h * k, :w * k].reshape(h, k, w, k, *a.shape[2:]).mean(axis=(1, 3))


# ------------------------------------------------------------- background

def render_background():
    rng = np.random.default_rng(20261226)
    S = BG_SCALE
    yy, xx = np.mgrid[0:BG_H, 0:BG_W].astype(np.float32)
    X = (xx + 0.5) / S
    Y = (yy + 0.5) / S

    height = np.zeros((BG_H, BG_W), np.float32)
    albedo = np.zeros((BG_H, BG_W, 3), np.float32)
    spec_mask = np.zeros((BG_H, BG_W), np.float32)

    def lin(c):
        return srgb_to_linear(np.array(c, np.float32))

    def paint(mask, colour, tex=None, tex_amount=0.0, spec=None):
        col = lin(colour)[None, None, :] * np.ones((BG_H, BG_W, 1), np.float32)
        if tex is not None:
            col = col * (1.0 + tex_amount * tex)[..., None]
        albedo[:] = albedo * (1 - mask[..., None]) + col * mask[..., None]
        if spec is not None:
            spec_mask[:] = spec_mask * (1 - mask) + spec * mask

    def raise_by(d, amount, bevel):
        """Adds a plateau of the given height inside d < 0, ramping over bevel units."""
        height[:] += amount * smoothstep(0.0, bevel, -d)

    brushed_long = brushed_noise(rng, BG_H, BG_W, 90.0, 0.35)
    brushed_fine = brushed_noise(rng, BG_H, BG_W, 140.0, 0.0)
    grain = mottle(rng, BG_H, BG_W, 0.8)
    cloud = mottle(rng, BG_H, BG_W, 60.0)

    # Chassis: dark blue-grey powder coat with a soft top light.
    powder = 0.55 * grain + 0.45 * cloud
    paint(np.ones((BG_H, BG_W), np.float32), (0.085, 0.093, 0.11), powder, 0.06, 0.15)
    edge = rrect_sdf(X, Y, 0.8, 0.8, DESIGN_W - 0.8, DESIGN_H - 0.8, 7.0)
    raise_by(edge, 2.0, 3.5)

    # Top bar behind the top strip, brushed graphite.
    d = rrect_sdf(X, Y, 6.0, 4.0, 1074.0, 45.0, 6.0)
    m = coverage(d, S)
    band = np.exp(-((Y - 14.0) / 16.0) ** 2)
    paint(m, (0.13, 0.14, 0.16), brushed_long + 1.2 * band - 0.4, 0.08, 0.7)
    raise_by(d, 1.6, 1.6)

    # Logo socket: a turned bezel ring with a dark well.
    lcx, lcy = (LOGO_RECT[0] + LOGO_RECT[2]) / 2, (LOGO_RECT[1] + LOGO_RECT[3]) / 2
    d = circle_sdf(X, Y, lcx, lcy, 18.6)
    m = coverage(d, S)
    ang = np.arctan2(Y - lcy, X - lcx)
    ring_tex = np.cos(ang * 2.0 + 0.7) * 0.5 + 0.25 * grain
    paint(m, (0.30, 0.31, 0.33), ring_tex, 0.25, 1.0)
    raise_by(d, 1.0, 1.2)
    d = circle_sdf(X, Y, lcx, lcy, 15.8)
    m = coverage(d, S)
    r = np.hypot(X - lcx, Y - lcy)
    glow = np.clip(1.0 - r / 15.8, 0.0, 1.0) ** 1.5
    paint(m, (0.035, 0.03, 0.03))
    albedo[:] += (m * glow * 0.035)[..., None] * lin((1.0, 0.55, 0.2))[None, None, :]
    raise_by(d, -2.6, 1.6)

    # Tab bar: a shallow channel behind the routing and circuit tabs.
    d = rrect_sdf(X, Y, 14.0, 47.5, 1066.0, 84.5, 5.5)
    m = coverage(d, S)
    paint(m, (0.058, 0.064, 0.078), brushed_long, 0.06, 0.3)
    raise_by(d, -1.3, 1.3)

    # Tank: a raised bezel and a deep inset panel.
    d = rrect_sdf(X, Y, 13.5, 85.8, 1066.5, 413.2, 8.0)
    m = coverage(d, S)
    paint(m, (0.15, 0.16, 0.18), brushed_long, 0.08, 0.8)
    raise_by(d, 1.4, 1.5)
    d = rrect_sdf(X, Y, 18.0, 88.0, 1062.0, 410.0, 5.0)
    m = coverage(d, S)
    paint(m, (0.03, 0.036, 0.05), grain, 0.04, 0.1)
    raise_by(d, -3.4, 1.4)

    # Knob plates: copper, silver and dark sections of the big row, copper and
    # dark sections of the lower row.
    plates = [
        ((17.0, 414.8, 241.9, 551.6), COPPER, brushed_fine, 0.055, 1.0, 1.5),
        ((244.1, 414.8, 538.4, 551.6), SILVER, brushed_fine, 0.07, 1.0, 1.0),
        ((540.6, 414.8, 1063.0, 551.6), DARK, brushed_long, 0.10, 0.6, 1.0),
        ((17.0, 562.6, 533.0, 679.4), COPPER, brushed_fine, 0.055, 1.0, 1.5),
        ((545.0, 562.6, 1063.0, 679.4), DARK, brushed_long, 0.10, 0.6, 1.0),
    ]
    for (x0, y0, x1, y1), col, tex, amount, sp, sheen_gain in plates:
        d = rrect_sdf(X, Y, x0, y0, x1, y1, 5.0)
        m = coverage(d, S)
        # Anisotropic sheen: brushed metal catches the light in a broad band.
        band = np.exp(-((Y - (y0 + (y1 - y0) * 0.28)) / ((y1 - y0) * 0.45)) ** 2)
        sheen = 0.22 * sheen_gain * band * (0.55 + 0.45 * np.cos((X - x0) / max(1.0, x1 - x0) * np.pi * 1.3)) - 0.08
        paint(m, col, tex + sheen / max(amount, 1e-3), amount, sp)
        raise_by(d, 1.6, 1.3)
        for sx, sy in ((x0 + 5.2, y0 + 5.2), (x1 - 5.2, y0 + 5.2), (x0 + 5.2, y1 - 5.2), (x1 - 5.2, y1 - 5.2)):
            draw_screw(X, Y, S, sx, sy, 2.5, height, albedo, spec_mask, rng, lin)

    # Trays behind the switch rows of the lower row.
    for (x0, y0, x1, y1) in ((411.5, 570.0, 528.5, 600.0), (293.5, 600.5, 526.5, 667.5),
                             (733.5, 570.0, 1053.5, 602.0), (733.5, 602.5, 1053.5, 668.5)):
        d = rrect_sdf(X, Y, x0, y0, x1, y1, 4.0)
        m = coverage(d, S)
        albedo[:] *= (1.0 - 0.38 * m)[..., None]
        raise_by(d, -0.8, 0.9)

    # Knob wells, dot tracks and value-box recesses.
    for (kx, ky, kw, kh), (vx, vy, vw, vh), small in KNOBS:
        cx, cy = kx + kw / 2, ky + kh / 2
        ring = DOT_RING[small]
        cap_r = CAP_HALF[small] * CAP_RADIUS_FRACTION
        # Dot track: a shallow engraved 270 degree groove under the dot ring.
        da = arc_sdf(X, Y, cx, cy, ring, 0.75 * np.pi, 2.25 * np.pi) - 2.3
        m = coverage(da, S)
        albedo[:] = albedo * (1 - m[..., None]) + lin((0.03, 0.033, 0.04)) * m[..., None]
        raise_by(da, -0.7, 0.7)
        # Well: a dark recess just larger than the cap, with a turned lip.
        d = circle_sdf(X, Y, cx, cy, cap_r + 2.5)
        m = coverage(d, S)
        albedo[:] = albedo * (1 - 0.3 * m[..., None])
        raise_by(d, 0.6, 0.7)
        d = circle_sdf(X, Y, cx, cy, cap_r + 1.5)
        m = coverage(d, S)
        paint(m, (0.022, 0.024, 0.03), grain, 0.05, 0.1)
        raise_by(d, -3.0, 1.5)
        # Value box recess.
        d = rrect_sdf(X, Y, vx - 1.3, vy - 1.3, vx + vw + 1.3, vy + vh + 1.3, 4.6)
        m = coverage(d, S)
        paint(m, (0.02, 0.025, 0.034), grain, 0.05, 0.15)
        raise_by(d, -1.4, 1.1)

    # Status bar: a recessed strip behind the status line and the readout.
    d = rrect_sdf(X, Y, 18.0, 685.6, 1062.0, 715.4, 4.5)
    m = coverage(d, S)
    paint(m, (0.036, 0.042, 0.055), grain, 0.05, 0.2)
    raise_by(d, -1.5, 1.3)
    d = rrect_sdf(X, Y, 854.6, 689.0, 855.4, 712.0, 0.4)
    m = coverage(d, S)
    albedo[:] = albedo * (1 - 0.5 * m[..., None])

    # Chassis screws in the side margins.
    for sx in (9.0, 1071.0):
        for sy in (150.0, 350.0, 557.0):
            draw_screw(X, Y, S, sx, sy, 4.2, height, albedo, spec_mask, rng, lin)

    # Light: diffuse and highlight from the height field, ambient occlusion
    # from the local mean height, a soft cast shadow down and to the right.
    lit = shade(height, albedo, S, spec_strength=0.35, spec_power=30.0, spec_mask=spec_mask)
    mean = blur(height, 6.0 * S)
    ao = np.clip(mean - height, 0.0, None)
    lit *= np.exp(-0.28 * ao)[..., None]
    shifted = np.roll(np.roll(height, int(1.6 * S), axis=0), int(0.9 * S), axis=1)
    cast = blur(np.clip(shifted - height, 0.0, None), 1.6 * S)
    lit *= np.exp(-0.22 * cast)[..., None]
    # Room light falls off towards the bottom and the corners.
    vign = 1.0 - 0.20 * ((X / DESIGN_W - 0.5) ** 2 * 1.2 + (Y / DESIGN_H - 0.35) ** 2)
    lit *= (vign * (1.06 - 0.10 * Y / DESIGN_H))[..., None]

    out = linear_to_srgb(lit)
    # Ordered, seeded dither keeps the smooth gradients free of bands.
    out = out + (rng.random(out.shape, dtype=np.float32) - 0.5) / 255.0
    return np.round(np.clip(out, 0, 1) * 255.0).astype(np.uint8)


def draw_screw(X, Y, S, cx, cy, r, height, albedo, spec_mask, rng, lin):
    """A domed cross-head screw sitting in a shallow countersink."""
    x0, x1 = int(max(0, (cx - r - 3) * S)), int(min(X.shape[1], (cx + r + 3) * S + 1))
    y0, y1 = int(max(0, (cy - r - 3) * S)), int(min(X.shape[0], (cy + r + 3) * S + 1))
    Xs, Ys = X[y0:y1, x0:x1], Y[y0:y1, x0:x1]
    H = height[y0:y1, x0:x1]
    A = albedo[y0:y1, x0:x1]
    M = spec_mask[y0:y1, x0:x1]
    dx, dy = Xs - cx, Ys - cy
    rr = np.hypot(dx, dy)
    sink = coverage(rr - (r + 0.8), S)
    A *= (1.0 - 0.45 * sink)[..., None]
    H -= 0.5 * smoothstep(0, 0.8, (r + 0.8) - rr)
    m = coverage(rr - r, S)
    dome = np.sqrt(np.clip(1.0 - (rr / r) ** 2, 0.0, 1.0)) * r * 0.45
    H += m * (0.2 + dome)
    steel = lin((0.42, 0.43, 0.45)) * (1.0 + 0.08 * np.cos(np.arctan2(dy, dx) * 2 + 1.0))[..., None]
    A[:] = A * (1 - m[..., None]) + steel * m[..., None]
    M[:] = M * (1 - m) + 1.0 * m
    turn = rng.uniform(0, np.pi / 2)
    c, s = np.cos(turn), np.sin(turn)
    u, v = dx * c + dy * s, -dx * s + dy * c
    w, l = r * 0.16, r * 0.62
    slot = np.maximum(coverage(np.maximum(np.abs(u) - l, np.abs(v) - w), S),
                      coverage(np.maximum(np.abs(v) - l, np.abs(u) - w), S)) * m
    A *= (1.0 - 0.75 * slot)[..., None]
    H -= slot * 0.6 * r * 0.45


# ---------------------------------------------------------------- knob cap

def render_knob_cap():
    """128 x 128: spun-aluminium top, darker knurled rim, soft shadow, premultiplied."""
    rng = np.random.default_rng(1957)
    K = 4
    N = 128 * K
    yy, xx = np.mgrid[0:N, 0:N].astype(np.float32)
    px = (xx + 0.5) / K - 64.0
    py = (yy + 0.5) / K - 64.0
    r = np.hypot(px, py)
    th = np.arctan2(py, px)
    R = 58.0
    rim_in = 49.5

    # Height: flat top, a small chamfer into the knurled skirt, rounded outer edge.
    top = smoothstep(rim_in + 1.8, rim_in - 0.8, r)
    skirt = smoothstep(R + 0.2, R - 2.5, r)
    knurl = 0.5 + 0.5 * np.cos(th * 40.0)  # coarse enough not to shimmer at 1x
    in_rim = np.clip((r - rim_in) / (R - rim_in), 0.0, 1.0)
    height = 3.0 * skirt + 2.0 * top - 0.5 * knurl * (skirt - top).clip(0, 1) * (in_rim > 0)
    height = height - 0.4 * (r / R) ** 2 * top  # a faint dome

    # Spun metal: concentric grooves of random depth.
    radial_noise = rng.standard_normal(2048).astype(np.float32)
    radial_noise = np.convolve(radial_noise, np.hanning(17) / np.hanning(17).sum(), mode="same")
    ridx = np.clip((r / 64.0 * 2047).astype(np.int32), 0, 2047)
    spun = radial_noise[ridx]
    spun = spun / (spun.std() + 1e-9)

    base_top = srgb_to_linear(np.array([0.50, 0.51, 0.53], np.float32))
    base_rim = srgb_to_linear(np.array([0.25, 0.255, 0.265], np.float32))
    albedo = np.where((r < rim_in)[..., None], base_top[None, None, :], base_rim[None, None, :])
    albedo = albedo * (1.0 + 0.07 * spun * (r < rim_in))[..., None]
    # The conic reflection of spun metal: two bright wedges facing the light.
    cone = np.cos(2.0 * (th + np.pi * 0.25))
    conic = 0.55 * np.clip(cone, 0, 1) ** 2.5 - 0.20 * np.clip(-cone, 0, 1) ** 1.5
    albedo = albedo * (1.0 + conic * (r < rim_in) * smoothstep(2.0, 14.0, r))[..., None]

    lit = shade(height, albedo, 1.0 * K, ambient=0.45, spec_strength=0.55, spec_power=24.0,
                spec_mask=np.ones_like(r))
    # Fine highlight ring along the chamfer and the outer lip.
    lip = np.exp(-((r - rim_in) / 0.7) ** 2) * np.clip(-np.sin(th + 0.35), 0.0, 1.0)
    lit = lit + (0.18 * lip)[..., None]
    rgb = linear_to_srgb(lit)

    cap_alpha = smoothstep(R + 0.5, R - 0.5, r)
    sh_r = np.hypot(px - 1.2, py - 2.6)
    shadow = 0.75 * smoothstep(R + 5.5, R - 2.5, sh_r)
    alpha = cap_alpha + shadow * (1 - cap_alpha)
    rgb = np.where(alpha[..., None] > 0, rgb * (cap_alpha / np.maximum(alpha, 1e-6))[..., None], 0.0)

    rgb = downsample(rgb * alpha[..., None], K)
    alpha = downsample(alpha, K)
    out = np.empty((128, 128, 4), np.float32)
    out[..., :3] = rgb
    out[..., 3] = alpha
    return np.round(np.clip(out, 0, 1) * 255.0).astype(np.uint8)


# -------------------------------------------------------------------- tube

def render_tube(size, badge=False, simple=False):
    """A glowing vacuum tube, premultiplied RGBA of size x size.

    badge puts it on a dark rounded square (the program icon); simple draws
    bolder shapes with fewer parts for the smallest icon sizes."""
    K = 8 if size <= 64 else 4
    N = size * K
    yy, xx = np.mgrid[0:N, 0:N].astype(np.float32)
    # Unit coordinates: u across (-1..1), v down (-1..1).
    u = ((xx + 0.5) / N) * 2 - 1
    v = ((yy + 0.5) / N) * 2 - 1
    px_per = N / 2.0

    def cov(d):
        return np.clip(0.5 - d * px_per, 0, 1)

    def rr(x0, y0, x1, y1, r):
        return rrect_sdf(u, v, x0, y0, x1, y1, r)

    premul = np.zeros((N, N, 3), np.float32)
    alpha = np.zeros((N, N), np.float32)

    def over(col, a):
        col = np.asarray(col, np.float32)
        if col.ndim == 1:
            col = col[None, None, :]
        premul[:] = col * a[..., None] + premul * (1 - a[..., None])
        alpha[:] = a + alpha * (1 - a)

    def add(col, a):
        premul[:] += np.asarray(col, np.float32)[None, None, :] * a[..., None]
        alpha[:] = np.clip(alpha + a * 0.6, 0, 1)

    # Where light may fall: the badge, or for the bare logo a disc that fades
    # out before the picture's edge.
    frame = smoothstep(1.0, 0.8, np.hypot(u, v))
    if badge:
        d = rr(-0.94, -0.94, 0.94, 0.94, 0.34)
        frame = cov(d)
        grad = 0.5 + 0.5 * (-v)
        bg = np.stack([0.055 + 0.03 * grad, 0.065 + 0.035 * grad, 0.09 + 0.05 * grad], -1)
        over(bg, cov(d))
        ring = cov(np.abs(d + 0.03) - 0.022)
        over(np.array([0.30, 0.36, 0.46]) * 0.9, ring * 0.8)

    s = (0.98 if simple else 0.86) if badge else 1.0
    uu, vv = u / s, v / s
    # Geometry in the tube's own frame.
    gx0, gx1 = -0.40, 0.40       # glass
    gy0, gy1 = -0.84, 0.50
    bx0, bx1 = -0.46, 0.46       # base
    by0, by1 = 0.46, 0.78
    if simple:
        gx0, gx1, gy0, gy1 = -0.50, 0.50, -0.86, 0.44
        bx0, bx1, by0, by1 = -0.58, 0.58, 0.42, 0.84

    def rrt(x0, y0, x1, y1, r):
        return rrect_sdf(uu, vv, x0, y0, x1, y1, r) * s

    # Warm halo around the glowing heater.
    gr = np.hypot(uu / 0.85, (vv + 0.1) / 1.1)
    halo = np.exp(-(gr / (0.60 if not simple else 0.72)) ** 2)
    add((1.0, 0.42, 0.10), halo * frame * (0.45 if not badge else 0.55))

    # Pins below the base.
    if not simple:
        for pxp in (-0.27, -0.09, 0.09, 0.27):
            pin = cov(rrt(pxp - 0.032, by1 - 0.02, pxp + 0.032, by1 + 0.13, 0.03))
            over(np.stack([0.55 + 0.25 * np.clip(-(uu - pxp) / 0.032, 0, 1)] * 3, -1) * np.array([1.0, 0.95, 0.85]), pin)

    # Bakelite base, lit from above, with a turned groove.
    d_base = rrt(bx0, by0, bx1, by1, 0.09)
    t = np.clip((vv - by0) / (by1 - by0), 0, 1)
    side = np.clip(1 - np.abs(uu) / bx1, 0, 1) ** 0.5
    lum = (0.10 + 0.16 * (1 - t) ** 2) * (0.55 + 0.45 * side) + (0.10 if simple else 0.0)
    over(np.stack([lum * 1.08, lum * 0.96, lum * 0.88], -1), cov(d_base))
    over((0.42, 0.38, 0.34), cov(np.abs(vv - (by0 + 0.085)) * s - 0.011) * cov(d_base) * 0.9)

    # Glass envelope: a capsule with a rounded dome and the sealing tip on top.
    d_glass = np.minimum(rrt(gx0, gy0, gx1, gy1, (gx1 - gx0) * 0.5),
                         rrt(-0.06, gy0 - 0.07, 0.06, gy0 + 0.05, 0.05))
    glass_a = cov(d_glass)
    edge_lum = np.clip(np.abs(uu) / gx1, 0, 1) ** 5
    glass_col = np.stack([0.20 + 0.35 * edge_lum, 0.24 + 0.38 * edge_lum, 0.32 + 0.40 * edge_lum], -1)
    over(glass_col, glass_a * (0.18 + 0.55 * edge_lum))

    # Inside: the plate (anode), a grey box with a window onto the heater.
    if simple:
        over((0.30, 0.26, 0.24), cov(rrt(-0.27, -0.52, 0.27, 0.24, 0.05)))
        over((1.0, 0.55, 0.16), cov(rrt(-0.13, -0.46, 0.13, 0.18, 0.07)))
        over((1.0, 0.86, 0.50), cov(rrt(-0.05, -0.40, 0.05, 0.12, 0.04)))
    else:
        plate = rrt(-0.23, -0.48, 0.23, 0.24, 0.03)
        plate_lum = 0.20 + 0.14 * np.clip(1 - np.abs(uu) / 0.23, 0, 1) ** 0.7
        over(np.stack([plate_lum * 1.05, plate_lum * 0.95, plate_lum * 0.9], -1), cov(plate))
        # Lit edges of the plate facing the heater.
        over((1.0, 0.55, 0.22), cov(np.abs(rrt(-0.23, -0.48, 0.23, 0.24, 0.03)) - 0.012) * 0.5)
        slot = rrt(-0.10, -0.44, 0.10, 0.20, 0.05)
        over((0.30, 0.09, 0.02), cov(slot))
        heat = np.exp(-(uu / 0.075) ** 2) * cov(rrt(-0.10, -0.42, 0.10, 0.18, 0.05))
        core = np.exp(-(uu / 0.03) ** 2) * cov(rrt(-0.10, -0.38, 0.10, 0.14, 0.05))
        over((1.0, 0.52, 0.12), np.clip(heat * 1.4, 0, 1))
        over((1.0, 0.90, 0.62), np.clip(core, 0, 1))
        # Mica spacer and the getter flash in the dome.
        over((0.62, 0.62, 0.66), cov(rrt(-0.33, -0.57, 0.33, -0.53, 0.02)) * 0.9)
        over((0.30, 0.30, 0.34), cov(rrt(-0.18, -0.76, 0.18, -0.64, 0.05)) * 0.75)
        for rx in (-0.30, 0.30):
            over((0.55, 0.55, 0.58), cov(rrt(rx - 0.013, -0.57, rx + 0.013, 0.46, 0.01)) * 0.85)

    # Warm light on the glass from the heater, and a cold reflection streak.
    inner = np.exp(-((uu / 0.30) ** 2 + ((vv + 0.12) / 0.55) ** 2))
    add((1.0, 0.50, 0.14), inner * glass_a * 0.28)
    streak = cov(rrt(gx0 + 0.08, gy0 + 0.24, gx0 + 0.145, gy1 - 0.24, 0.032))
    over((0.92, 0.96, 1.0), streak * 0.6 * glass_a)
    outline = cov(np.abs(d_glass) - 0.012 * (2.2 if simple else 1.0))
    over((0.62, 0.70, 0.80) if simple else (0.55, 0.62, 0.72), outline * (0.9 if simple else 0.7))

    premul = np.clip(premul, 0, None)
    premul = np.minimum(premul, alpha[..., None])
    # Linear-light average for the downsample, then encode.
    out_a = downsample(alpha, K)
    straight = np.where(alpha[..., None] > 1e-6, premul / np.maximum(alpha, 1e-6)[..., None], 0.0)
    lin_pm = srgb_to_linear(np.clip(straight, 0, 1)) * alpha[..., None]
    lin_pm = downsample(lin_pm, K)
    col = np.where(out_a[..., None] > 1e-6, lin_pm / np.maximum(out_a, 1e-6)[..., None], 0.0)
    col = linear_to_srgb(col)
    res = np.empty((size, size, 4), np.float32)
    res[..., :3] = col * out_a[..., None]
    res[..., 3] = out_a
    return np.round(np.clip(res, 0, 1) * 255.0).astype(np.uint8)


# -------------------------------------------------------------------- icon

def ico_bytes(images):
    """An .ico of 32-bit images: BMP entries up to 48 px, a PNG entry for 256 px."""
    entries = []
    for px in images:
        size = px.shape[0]
        straight = straight_from_premultiplied(px)
        if size >= 256:
            buf = io.BytesIO()
            Image.fromarray(straight, "RGBA").save(buf, "PNG", optimize=True)
            data = buf.getvalue()
        else:
            bgra = straight[::-1, :, [2, 1, 0, 3]].tobytes()
            mask_row = ((size + 31) // 32) * 4
            and_mask = bytes(mask_row * size)
            header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                                 len(bgra) + len(and_mask), 0, 0, 0, 0)
            data = header + bgra + and_mask
        entries.append((size, data))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    table = b""
    blobs = b""
    for size, data in entries:
        dim = 0 if size >= 256 else size
        table += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return out + table + blobs


# -------------------------------------------------------------- composite

def composite_preview(bg, cap, logo):
    """The background at design size with caps and logo where the editor draws them."""
    base = Image.fromarray(bg, "RGB").resize((int(DESIGN_W), int(DESIGN_H)), Image.BILINEAR).convert("RGBA")
    cap_img = Image.fromarray(straight_from_premultiplied(cap), "RGBA")
    logo_img = Image.fromarray(straight_from_premultiplied(logo), "RGBA")
    for (kx, ky, kw, kh), _, small in KNOBS:
        cx, cy = kx + kw / 2, ky + kh / 2
        half = CAP_HALF[small]
        side = int(round(2 * half))
        im = cap_img.resize((side, side), Image.BILINEAR)
        base.alpha_composite(im, (int(round(cx - half)), int(round(cy - half))))
    x0, y0, x1, y1 = LOGO_RECT
    base.alpha_composite(logo_img.resize((int(x1 - x0), int(y1 - y0)), Image.BILINEAR), (int(x0), int(y0)))
    return base.convert("RGB")


def check_outputs(pictures, icons):
    """What the editor and the program rely on; returns a list of faults."""
    faults = []
    bg = Image.open(os.path.join(pictures, "editor_background.png"))
    if bg.size != (BG_W, BG_H) or bg.mode != "RGB":
        faults.append("background is %s %s, not %dx%d opaque RGB" % (bg.size, bg.mode, BG_W, BG_H))
    for name, n in (("knob_cap", 128), ("tube_logo", 64)):
        raw = np.fromfile(os.path.join(pictures, name + ".rgba"), np.uint8)
        if raw.size != n * n * 4:
            faults.append("%s.rgba has %d bytes, not %d" % (name, raw.size, n * n * 4))
            continue
        px = raw.reshape(n, n, 4)
        if (px[..., :3] > px[..., 3:4]).any():
            faults.append("%s.rgba is not premultiplied (a colour exceeds its alpha)" % name)
        if px[[0, 0, -1, -1], [0, -1, 0, -1], 3].any():
            faults.append("%s.rgba has opaque corners" % name)
        if px[n // 2, n // 2, 3] != 255:
            faults.append("%s.rgba is not opaque at its centre" % name)
    ico = Image.open(os.path.join(icons, "kestrivaune.ico"))
    sizes = sorted(s[0] for s in ico.info.get("sizes", ()))
    if sizes != [16, 24, 32, 48, 256]:
        faults.append("icon holds sizes %s" % sizes)
    return faults


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--preview", metavar="DIR", help="also write a composite preview into DIR")
    ap.add_argument("--check", action="store_true", help="verify the committed files, write nothing")
    args = ap.parse_args()

    if args.check:
        faults = check_outputs(os.path.join(ROOT, "resources", "pictures"), os.path.join(ROOT, "resources", "icon"))
        for f in faults:
            print("FAULT:", f)
        print("pictures: %d faults" % len(faults))
        return 1 if faults else 0

    pictures = os.path.join(ROOT, "resources", "pictures")
    icons = os.path.join(ROOT, "resources", "icon")
    os.makedirs(pictures, exist_ok=True)
    os.makedirs(icons, exist_ok=True)

    bg = render_background()
    Image.fromarray(bg, "RGB").save(os.path.join(pictures, "editor_background.png"), optimize=True)

    cap = render_knob_cap()
    with open(os.path.join(pictures, "knob_cap.rgba"), "wb") as f:
        f.write(cap.tobytes())
    Image.fromarray(straight_from_premultiplied(cap), "RGBA").save(os.path.join(pictures, "knob_cap.png"))

    logo = render_tube(64)
    with open(os.path.join(pictures, "tube_logo.rgba"), "wb") as f:
        f.write(logo.tobytes())
    Image.fromarray(straight_from_premultiplied(logo), "RGBA").save(os.path.join(pictures, "tube_logo.png"))

    icon_images = [render_tube(n, badge=True, simple=n <= 24) for n in (256, 48, 32, 24, 16)]
    with open(os.path.join(icons, "kestrivaune.ico"), "wb") as f:
        f.write(ico_bytes(icon_images))

    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        composite_preview(bg, cap, logo).save(os.path.join(args.preview, "editor_composite.png"))
        sheet = Image.new("RGBA", (256 + 48 + 32 + 24 + 16 + 60, 256), (40, 40, 40, 255))
        x = 0
        for im in icon_images:
            sheet.alpha_composite(Image.fromarray(straight_from_premultiplied(im), "RGBA"), (x, 0))
            x += im.shape[0] + 12
        sheet.save(os.path.join(args.preview, "icon_sheet.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
