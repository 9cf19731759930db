#!/usr/bin/python3
"""Draws the editor images: the panel background (bmp00128.png), the six knob
film strips (bmp00129.png to bmp00134.png) and the splash (bmp00135.png).

Everything is drawn at four times the size and reduced with a box filter, so
edges are antialiased. One light for every image: from the upper left, so
highlights sit up-left and shadows fall down-right. Deterministic: the same
files come out on every run.

    /usr/bin/python3 resources/draw_panel.py [FOLDER]
    /usr/bin/python3 resources/draw_panel.py --check   # committed files are this output
    /usr/bin/python3 resources/draw_panel.py --help
"""
import argparse
import filecmp
import math
import os
import sys
import tempfile

import matplotlib
import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

S = 4  # supersampling factor
W, H = 614, 111
KNOB = 50
FRAMES = 76

# Knob rectangles of the panel (left, top, right, bottom) and their names.
KNOBS = [
    ("GAIN", (257, 33, 307, 83)),
    ("BASS", (327, 33, 377, 83)),
    ("MIDS", (377, 33, 427, 83)),
    ("TREBLE", (427, 33, 477, 83)),
    ("PRESENCE", (477, 33, 527, 83)),
    ("DRIVE", (547, 33, 597, 83)),
]

# Pointer sweep: value 0 at 225 degrees (lower left), 1 at -45 (lower right).
START_DEG = 225.0
SWEEP_DEG = 270.0

LIGHT = np.array([-0.55, -0.65, 0.52])  # towards the upper left, out of the panel
LIGHT = LIGHT / np.linalg.norm(LIGHT)


def font(name, size_px):
    folder = os.path.join(matplotlib.get_data_path(), "fonts", "ttf")
    return ImageFont.truetype(os.path.join(folder, name), int(round(size_px * S)))


def reduce(img, size):
    return img.resize(size, Image.BOX)


def grid(w, h):
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    return (x + 0.5) / S, (y + 0.5) / S  # in output pixels


def rgba(arr):
    return Image.fromarray(np.clip(arr, 0, 255).astype(np.uint8), "RGBA")


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def rounded_box_sdf(x, y, l, t, r, b, radius):
    cx, cy = (l + r) / 2, (t + b) / 2
    hx, hy = (r - l) / 2 - radius, (b - t) / 2 - radius
    qx, qy = np.abs(x - cx) - hx, np.abs(y - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - radius


def shade_bevel(sdf, width):
    """Lambert factor of a rounded edge of the given width inside a shape."""
    # The bevel normal points outwards along the gradient of the distance.
    gy, gx = np.gradient(sdf)
    norm = np.hypot(gx, gy) + 1e-9
    depth = np.clip(-sdf / width, 0, 1)
    tilt = np.sqrt(np.clip(1 - depth, 0, 1))  # steep at the edge, flat inside
    nx, ny = gx / norm * tilt, gy / norm * tilt
    nz = np.sqrt(np.clip(1 - nx * nx - ny * ny, 0, 1))
    return nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]


def composite(dst, src_rgb, alpha):
    a = alpha[..., None]
    dst[..., :3] = dst[..., :3] * (1 - a) + src_rgb * a
    return dst


def draw_background():
    w, h = W * S, H * S
    x, y = grid(w, h)
    rng = np.random.default_rng(128)
    img = np.zeros((h, w, 4))
    img[..., 3] = 255

    # Black tolex: a fine pebbled grain.
    grain = rng.normal(0, 1, (h // 2 + 1, w // 2 + 1))
    grain = np.kron(grain, np.ones((2, 2)))[:h, :w]
    tolex = 30 + 5 * grain
    img[..., 0], img[..., 1], img[..., 2] = tolex, tolex * 0.95, tolex * 0.9

    # Brushed brass faceplate with a rounded, lit edge.
    plate = rounded_box_sdf(x, y, 5, 5, W - 5, H - 5, 6)
    streaks = rng.normal(0, 1, w)
    streaks = np.convolve(streaks, np.ones(9) / 9, mode="same")
    brush = np.tile(streaks, (h, 1)) + 0.3 * rng.normal(0, 1, (h, w))
    vertical = 1.0 - 0.12 * ((y - 5) / (H - 10))  # the light comes from above
    base = np.stack([190 + 0 * x, 150 + 0 * x, 82 + 0 * x], -1)
    brass = base * (vertical + 0.025 * brush)[..., None]
    lit = shade_bevel(plate * S, 3 * S)
    brass = brass * (0.55 + 0.6 * lit)[..., None]
    cover = smoothstep(0.5, -0.5, plate)
    # Shadow of the plate on the tolex, cast down-right.
    shadow_sdf = rounded_box_sdf(x - 1.5, y - 2, 5, 5, W - 5, H - 5, 6)
    shadow = 0.6 * smoothstep(2.5, -1.0, shadow_sdf) * (1 - cover)
    img[..., :3] *= (1 - shadow)[..., None]
    composite(img, brass, cover)

    # The logo plate: a recessed black panel with a chrome rim.
    logo = rounded_box_sdf(x, y, 14, 14, 240, 97, 5)
    rim = smoothstep(0.5, -0.5, logo) * (1 - smoothstep(-1.5, -2.5, logo))
    chrome_lit = shade_bevel(-(logo + 2) * S, 2 * S)  # inverted: a raised rim
    chrome = np.stack([200 + 0 * x, 200 + 0 * x, 205 + 0 * x], -1) * (0.35 + 0.8 * chrome_lit)[..., None]
    inner = smoothstep(-1.5, -2.5, logo)
    recess = 18 + 6 * (y - 14) / 83  # darker under the upper rim
    dark = np.stack([recess + 0 * x, recess + 0 * x, recess * 1.1 + 0 * x], -1)
    composite(img, dark, inner)
    composite(img, chrome, rim)
    # The rim's upper-left inner edge casts a shadow into the recess.
    inner_shadow = inner * smoothstep(-6, -2.5, rounded_box_sdf(x - 1.5, y - 2, 14, 14, 240, 97, 5))
    img[..., :3] *= (1 - 0.5 * inner_shadow)[..., None]

    # Tick rings round the knobs: eleven ticks over the pointer's sweep.
    ticks = np.zeros((h, w))
    for _, (l, t, r, b) in KNOBS:
        cx, cy = (l + r) / 2, (t + b) / 2
        dx, dy = x - cx, y - cy
        dist = np.hypot(dx, dy)
        ang = np.degrees(np.arctan2(-dy, dx))
        for k in range(11):
            a = START_DEG - SWEEP_DEG * k / 10
            diff = (ang - a + 180) % 360 - 180
            across = np.abs(np.radians(diff)) * dist
            long = 1.2 if k in (0, 5, 10) else 0.0
            seg = smoothstep(0.9, 0.3, across) * smoothstep(19.5 - long, 20.5 - long, dist) * smoothstep(24.5, 23.5, dist)
            ticks = np.maximum(ticks, seg)
    composite(img, np.array([48.0, 34.0, 18.0]), 0.9 * ticks)

    out = rgba(img)
    draw = ImageDraw.Draw(out)
    # Engraved labels: dark text with a one-pixel highlight below-right,
    # the edge the light catches.
    label = font("DejaVuSans-Bold.ttf", 8.6)
    for name, (l, t, r, b) in KNOBS:
        cx = (l + r) / 2 * S
        for (ox, oy, colour) in ((0.6, 0.7, (236, 206, 140, 255)), (0, 0, (52, 36, 18, 255))):
            draw.text((cx + ox * S, 20.5 * S + oy * S), name, font=label, fill=colour, anchor="ms")
    small = font("DejaVuSans-Bold.ttf", 6.5)
    for _, (l, t, r, b) in KNOBS:
        cx, cy = (l + r) / 2, (t + b) / 2
        for text, a in (("0", START_DEG), ("10", START_DEG - SWEEP_DEG)):
            px = cx + 23.5 * math.cos(math.radians(a)) + (-2.5 if text == "0" else 3.5)
            py = cy - 23.5 * math.sin(math.radians(a)) + 6.5
            draw.text((px * S, py * S), text, font=small, fill=(60, 42, 22, 255), anchor="ms")

    # The logo, in cream script-like lettering with a soft glow.
    title = font("DejaVuSerif-BoldItalic.ttf", 21)
    sub = font("DejaVuSans-Bold.ttf", 7.5)
    glow = Image.new("RGBA", out.size, (0, 0, 0, 0))
    gdraw = ImageDraw.Draw(glow)
    for d in (gdraw, draw):
        colour = (255, 170, 60, 150) if d is gdraw else (242, 230, 200, 255)
        d.text((127 * S, 48 * S), "Northern", font=title, fill=colour, anchor="ms")
        d.text((127 * S, 72 * S), "Tube Select", font=title, fill=colour, anchor="ms")
    glow = glow.filter(ImageFilter.GaussianBlur(3 * S))
    out = Image.alpha_composite(out, glow)
    draw = ImageDraw.Draw(out)
    for text, yy in (("Northern", 48), ("Tube Select", 72)):
        draw.text((127 * S, yy * S), text, font=title, fill=(242, 230, 200, 255), anchor="ms")
    draw.text((127 * S, 88 * S), "LANTERN FOLD  \u00b7  VALVE PREAMP", font=sub,
              fill=(176, 150, 100, 255), anchor="ms")

    # Four slotted screws in the corners of the faceplate.
    arr = np.asarray(out).astype(np.float64)
    for sx, sy in ((9.5, 9.5), (W - 9.5, 9.5), (9.5, H - 9.5), (W - 9.5, H - 9.5)):
        d = np.hypot(x - sx, y - sy)
        head = smoothstep(2.9, 2.3, d)
        nx, ny = (x - sx) / 3.0, (y - sy) / 3.0
        nz = np.sqrt(np.clip(1 - nx * nx - ny * ny, 0, 1))
        lam = np.clip(nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0, 1)
        steel = np.stack([150 + 100 * lam] * 3, -1)
        slot = smoothstep(0.55, 0.25, np.abs((x - sx) - (y - sy)) / math.sqrt(2)) * head
        arr = composite(arr, steel, head)
        arr = composite(arr, np.array([40.0, 40.0, 40.0]), slot)
        ring = smoothstep(3.6, 2.9, d) * (1 - head) * smoothstep(0, 2, (x - sx) + (y - sy))
        arr[..., :3] *= (1 - 0.45 * ring)[..., None]
    out = rgba(arr)
    return reduce(out, (W, H)).convert("RGB")


def draw_knob_frame(value, style):
    """One 50 x 50 frame with a transparent surround."""
    n = KNOB * S
    x, y = grid(n, n)
    cx = cy = KNOB / 2
    dx, dy = x - cx, y - cy
    d = np.hypot(dx, dy)
    img = np.zeros((n, n, 4))

    # Soft shadow on the panel, down-right of the knob.
    sd = np.hypot(dx - 1.8, dy - 2.4)
    shadow_a = 0.55 * smoothstep(19.5, 15.5, sd)

    pointer_deg = START_DEG - SWEEP_DEG * value
    theta = np.arctan2(-dy, dx)
    rot = np.radians(pointer_deg)

    # Skirt: a knurled black cone from radius 18 to 14.
    skirt = smoothstep(18.0, 17.4, d)
    knurl = 0.5 + 0.5 * np.cos(36 * (theta - rot))
    radial = np.clip((d - 13.0) / 5.0, 0, 1)
    nx, ny = dx / (d + 1e-9) * radial * 0.8, dy / (d + 1e-9) * radial * 0.8
    nx = nx + 0.15 * (knurl - 0.5) * (-dy / (d + 1e-9))
    ny = ny + 0.15 * (knurl - 0.5) * (dx / (d + 1e-9))
    nz = np.sqrt(np.clip(1 - nx * nx - ny * ny, 0, 1))
    lam = np.clip(nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0, 1)
    body = style["body"]
    skirt_rgb = np.stack([body[i] * (0.35 + 0.9 * lam) for i in range(3)], -1)
    specular = np.clip(lam, 0, 1) ** 24 * 120

    # Cap: a gently domed top of radius 13 with a metal insert.
    cap = smoothstep(13.4, 12.8, d)
    cr = np.clip(d / 13.0, 0, 1)
    cnx, cny = dx / 13.0 * 0.45, dy / 13.0 * 0.45
    cnz = np.sqrt(np.clip(1 - cnx * cnx - cny * cny, 0, 1))
    clam = np.clip(cnx * LIGHT[0] + cny * LIGHT[1] + cnz * LIGHT[2], 0, 1)
    insert = style["insert"]
    cap_rgb = np.stack([insert[i] * (0.45 + 0.7 * clam) for i in range(3)], -1)
    brushed = 0.04 * np.cos(60 * cr)
    cap_rgb = cap_rgb * (1 + brushed)[..., None]
    cap_specular = clam ** 40 * 90

    # Pointer: a cream line from radius 4 to 16.5, rotating with the value.
    px, py = math.cos(rot), -math.sin(rot)
    along = dx * px + dy * py
    across = np.abs(-dx * py + dy * px)
    pointer = smoothstep(1.2, 0.6, across) * smoothstep(3.5, 4.5, along) * smoothstep(17.0, 16.2, along)

    colour = np.zeros((n, n, 3))
    alpha = np.zeros((n, n))
    # Shadow first (black, partial alpha), then skirt, cap, pointer.
    alpha = shadow_a
    a = skirt
    colour = colour * (1 - a)[..., None] + (skirt_rgb + specular[..., None]) * a[..., None]
    alpha = alpha * (1 - a) + a
    a = cap
    colour = colour * (1 - a)[..., None] + (cap_rgb + cap_specular[..., None]) * a[..., None]
    a = pointer * 0.95
    colour = colour * (1 - a)[..., None] + np.array(style["pointer"]) * a[..., None]

    img[..., :3] = colour
    img[..., 3] = alpha * 255
    # Premultiply for the box filter, then undo, so edges keep their colour.
    img[..., :3] *= alpha[..., None]
    small = np.asarray(rgba(img).resize((KNOB, KNOB), Image.BOX), dtype=np.float64)
    a = small[..., 3:4] / 255.0
    small[..., :3] = np.where(a > 0, small[..., :3] / np.maximum(a, 1e-6), 0)
    return np.clip(np.round(small), 0, 255).astype(np.uint8)


def draw_strip(style):
    frames = [draw_knob_frame(i / (FRAMES - 1), style) for i in range(FRAMES)]
    return Image.fromarray(np.concatenate(frames, axis=0), "RGBA")


def draw_splash():
    w, h = W * S, H * S
    x, y = grid(w, h)
    img = np.zeros((h, w, 4))
    img[..., 3] = 255
    # Deep warm dark, lit from the upper left.
    shade = 1.0 - 0.5 * (x / W * 0.6 + y / H * 0.4)
    img[..., 0], img[..., 1], img[..., 2] = 46 * shade, 30 * shade, 22 * shade

    # A glowing valve on the right: glass envelope, plates, filament glow.
    vx, vy = 540.0, 58.0
    glow = np.exp(-((x - vx) ** 2 + (y - vy - 8) ** 2) / (2 * 16.0 ** 2))
    composite(img, np.array([255.0, 140.0, 40.0]), 0.75 * glow)
    env = rounded_box_sdf(x, y, vx - 17, vy - 44, vx + 17, vy + 40, 16)
    edge = smoothstep(1.2, 0.0, np.abs(env)) * 0.5
    hl = smoothstep(2.0, 0.0, np.abs(x - (vx - 10))) * smoothstep(vy - 30, vy - 20, y) * smoothstep(vy + 20, vy + 10, y)
    composite(img, np.array([230.0, 220.0, 210.0]), np.clip(edge + 0.35 * hl, 0, 1))
    plates = rounded_box_sdf(x, y, vx - 9, vy - 18, vx + 9, vy + 22, 2)
    composite(img, np.array([70.0, 66.0, 62.0]), 0.9 * smoothstep(0.5, -0.5, plates) * (1 - smoothstep(-1.0, -2.0, plates)))
    fil = smoothstep(1.0, 0.4, np.abs(x - vx)) * smoothstep(vy - 14, vy - 12, y) * smoothstep(vy + 18, vy + 16, y)
    composite(img, np.array([255.0, 200.0, 120.0]), fil)
    base = rounded_box_sdf(x, y, vx - 15, vy + 38, vx + 15, vy + 50, 3)
    composite(img, np.array([25.0, 22.0, 20.0]), smoothstep(0.5, -0.5, base))

    out = rgba(img)
    draw = ImageDraw.Draw(out)
    title = font("DejaVuSerif-BoldItalic.ttf", 30)
    body = font("DejaVuSans.ttf", 9.5)
    bold = font("DejaVuSans-Bold.ttf", 9.5)
    draw.text((30 * S, 44 * S), "Northern Tube Select", font=title, fill=(246, 232, 200, 255), anchor="ls")
    draw.text((31 * S, 62 * S), "LANTERN FOLD NTS", font=bold, fill=(230, 170, 80, 255), anchor="ls")
    draw.text((31 * S, 78 * S), "A valve guitar amplifier: oversampled preamp, tone stack,", font=body,
              fill=(214, 200, 176, 255), anchor="ls")
    draw.text((31 * S, 91 * S), "four-band equaliser, drive and voicing.", font=body,
              fill=(214, 200, 176, 255), anchor="ls")
    draw.text((31 * S, 104 * S), "Tarrow Circuitworks, PLLC   \u00b7   click to close", font=body,
              fill=(150, 130, 110, 255), anchor="ls")
    return reduce(out, (W, H)).convert("RGB")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(
        description="Draws the editor images bmp00128.png to bmp00135.png (the panel, six knob "
        "film strips and the splash) into FOLDER, by default the folder of this script.")
    parser.add_argument("folder", nargs="?", default=here, metavar="FOLDER",
                        help="where to write the images (an existing folder)")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 unless the committed images are this output")
    args = parser.parse_args()
    if args.check:
        if args.folder != here:
            parser.error("--check compares the committed images and takes no FOLDER")
        with tempfile.TemporaryDirectory() as folder:
            draw_all(folder)
            names = ["bmp%05d.png" % n for n in range(128, 136)]
            _, mismatch, errors = filecmp.cmpfiles(here, folder, names, shallow=False)
            for name in mismatch + errors:
                print("differs from the tool's output:", name)
            sys.exit(1 if mismatch or errors else 0)
    if not os.path.isdir(args.folder):
        parser.error("FOLDER %r is not an existing folder" % args.folder)
    draw_all(args.folder)


def draw_all(folder):
    draw_background().save(os.path.join(folder, "bmp00128.png"), optimize=True)
    # Gain and Drive in red-capped knobs, the tone controls in black with brass.
    red = {"body": (40, 34, 32), "insert": (176, 40, 34), "pointer": (250, 240, 215)}
    black = {"body": (40, 36, 34), "insert": (196, 170, 110), "pointer": (250, 240, 215)}
    styles = [red, black, black, black, black, red]
    for i, style in enumerate(styles):
        draw_strip(style).save(os.path.join(folder, "bmp%05d.png" % (129 + i)), optimize=True)
    draw_splash().save(os.path.join(folder, "bmp00135.png"), optimize=True)


if __name__ == "__main__":
    main()
