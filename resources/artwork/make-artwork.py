#!/usr/bin/python3
"""Draws every bitmap of the settings UI: the editor panel, the editor frame's
title strip and buttons, the property page and its buttons.

Run with Debian's Python (python3-pil) and the DejaVu fonts (fonts-dejavu-core):

    /usr/bin/python3 resources/artwork/make-artwork.py            # rewrite resources/bitmaps
    /usr/bin/python3 resources/artwork/make-artwork.py --out DIR --compare resources/bitmaps
    /usr/bin/python3 resources/artwork/make-artwork.py --sheet /tmp/sheet.png

Output is uncompressed 24-bit bottom-up BMP (what the resource compiler's
BITMAP takes), written by hand so the bytes depend only on the pixels: the
same run gives the same files. Shapes are drawn at SCALE times the size and
box-filtered down, which anti-aliases the curves and keeps pixel-aligned
edges crisp; text is drawn at the real size, where FreeType's hinting keeps
small labels legible.
"""

import argparse
import os
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SCALE = 4
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
REGULAR = os.path.join(FONT_DIR, "DejaVuSans.ttf")
CONDENSED_BOLD = os.path.join(FONT_DIR, "DejaVuSansCondensed-Bold.ttf")

# The one warm accent: the value displays draw their text in AMBER.
AMBER = (153, 119, 65)
AMBER_LIT = (242, 184, 96)
AMBER_DIM = (70, 54, 32)
LABEL = (196, 198, 204)
LABEL_DIM = (128, 130, 136)
SHADOW = (6, 6, 7)

EDITOR_SIZE = (300, 150)
SLIDER_ROWS = (21, 56, 91)          # tops of the three slider rectangles
SLIDER_LEFT, SLIDER_WIDTH = 12, 217
DISPLAY_LEFT = 247
SWITCH_POS = (180, 118)
MODE_DISPLAY_POS = (247, 117)
HANDLE_SIZE = (22, 24)
TRACK_SIZE = (217, 24)
# The handle moves from x = 1 to x = 195 of the track: its centre from 12 to 206.
HANDLE_CENTRES = (12.0, 206.0)

PAGE_SIZE = (320, 200)
PAGE_OPENGUI_POS = (2, 0)
PAGE_BYPASS_POS = (212, 0)
PAGE_MAKER_POS = (224, 158)
STRIP_HEIGHT = 25
FRAME_BYPASS_POS = (11, 3)
FRAME_CLOSE_FROM_RIGHT = 25
FRAME_PRESET_POS = (54, 4)


def font(path, size):
    return ImageFont.truetype(path, size)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


class Canvas:
    """A drawing surface at SCALE times the final size; coordinates are in
    final pixels (floats allowed)."""

    def __init__(self, size, base=None):
        self.size = size
        full = (size[0] * SCALE, size[1] * SCALE)
        self.image = base.resize(full, Image.NEAREST) if base else Image.new("RGB", full)

    def _box(self, rect):
        x0, y0, x1, y1 = rect
        return (round(x0 * SCALE), round(y0 * SCALE), round(x1 * SCALE), round(y1 * SCALE))

    def paint(self, rect, top, bottom=None, radius=0.0, alpha=255, ellipse=False):
        """Fills a (rounded) rectangle or ellipse with a vertical gradient."""
        x0, y0, x1, y1 = self._box(rect)
        w, h = x1 - x0, y1 - y0
        if w <= 0 or h <= 0:
            return
        bottom = bottom or top
        column = Image.new("RGB", (1, h))
        column.putdata([mix(top, bottom, i / max(h - 1, 1)) for i in range(h)])
        fill = column.resize((w, h), Image.NEAREST)
        mask = Image.new("L", (w, h), 0)
        draw = ImageDraw.Draw(mask)
        if ellipse:
            draw.ellipse((0, 0, w - 1, h - 1), fill=alpha)
        elif radius > 0:
            draw.rounded_rectangle((0, 0, w - 1, h - 1), radius=round(radius * SCALE), fill=alpha)
        else:
            draw.rectangle((0, 0, w - 1, h - 1), fill=alpha)
        self.image.paste(fill, (x0, y0), mask)

    def raised(self, rect, radius, body_top, body_bottom, rim_top=None, rim_bottom=None):
        """A bevelled cap: a rim lit from above around a gradient body."""
        rim_top = rim_top or mix(body_top, (255, 255, 255), 0.35)
        rim_bottom = rim_bottom or mix(body_bottom, SHADOW, 0.6)
        self.paint(rect, rim_top, rim_bottom, radius)
        self.paint(inset(rect, 1), body_top, body_bottom, max(radius - 1, 0))

    def sunken(self, rect, radius, body_top, body_bottom, depth=3):
        """A recessed well: dark upper rim, lit lower rim, an inner shadow."""
        self.paint(rect, mix(body_top, SHADOW, 0.8), mix(body_bottom, (255, 255, 255), 0.22), radius)
        inner = inset(rect, 1)
        self.paint(inner, body_top, body_bottom, max(radius - 1, 0))
        x0, y0, x1, y1 = inner
        for i in range(depth):
            self.paint((x0, y0 + i, x1, y0 + i + 1), SHADOW, alpha=70 - 20 * i)

    def line(self, points, colour, width=1.0):
        draw = ImageDraw.Draw(self.image)
        draw.line([(x * SCALE, y * SCALE) for x, y in points], fill=colour, width=round(width * SCALE))

    def arc(self, centre, radius, start, end, colour, width=1.0):
        cx, cy = centre
        draw = ImageDraw.Draw(self.image)
        draw.arc(((cx - radius) * SCALE, (cy - radius) * SCALE, (cx + radius) * SCALE, (cy + radius) * SCALE),
                 start, end, fill=colour, width=round(width * SCALE))

    def result(self):
        return self.image.resize(self.size, Image.BOX)


def inset(rect, d):
    x0, y0, x1, y1 = rect
    return (x0 + d, y0 + d, x1 - d, y1 - d)


def brushed(image, seed, strength=3):
    """Adds fine horizontal streaks, like brushed metal. Deterministic: a
    linear congruential generator, not the random module."""
    w, h = image.size
    state = seed
    values = []
    for _ in range((w // 6 + 1) * h):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        values.append(128 + (state >> 16) % (2 * strength + 1) - strength)
    noise = Image.new("L", (w // 6 + 1, h))
    noise.putdata(values)
    noise = noise.resize((w, h), Image.BILINEAR).convert("RGB")
    return ImageChops.add(image, noise, 1.0, -128)


def text(image, position, string, face, colour, anchor="la", shadow=None, glow=None, glow_radius=1.6):
    """Draws a label at the real size, with an optional drop shadow (one
    pixel down) and an optional soft glow in the glow colour."""
    if glow:
        layer = Image.new("L", image.size, 0)
        ImageDraw.Draw(layer).text(position, string, font=face, fill=255, anchor=anchor)
        layer = layer.filter(ImageFilter.GaussianBlur(glow_radius)).point(lambda v: min(255, v * 2))
        image.paste(Image.new("RGB", image.size, glow), (0, 0), layer.point(lambda v: v * 3 // 5))
    draw = ImageDraw.Draw(image)
    if shadow:
        draw.text((position[0], position[1] + 1), string, font=face, fill=shadow, anchor=anchor)
    draw.text(position, string, font=face, fill=colour, anchor=anchor)


def seat(canvas, rect, radius=3):
    """A cut-out around a control: the panel looks milled where it sits."""
    canvas.paint(inset(rect, -1), (10, 10, 12), (78, 80, 86), radius + 1)


# ---------------------------------------------------------------- editor

def editor_background():
    w, h = EDITOR_SIZE
    c = Canvas(EDITOR_SIZE)
    c.paint((0, 0, w, h), (84, 86, 92), (14, 14, 16))
    c.paint((1, 1, w - 1, h - 1), (50, 52, 57), (26, 27, 30))
    for top in SLIDER_ROWS:
        seat(c, (SLIDER_LEFT, top, SLIDER_LEFT + SLIDER_WIDTH, top + 24), 4)
        seat(c, (DISPLAY_LEFT, top, DISPLAY_LEFT + 34, top + 24))
    mx, my = MODE_DISPLAY_POS
    seat(c, (mx, my, mx + 34, my + 18))
    sx, sy = SWITCH_POS
    seat(c, (sx, sy, sx + 47, sy + 22), 4)
    # an engraved rule above the foot with the product mark
    c.paint((12, 119, 170, 120), (16, 16, 18))
    c.paint((12, 120, 170, 121), (66, 68, 74))
    image = brushed(c.result(), 128)

    label = font(BOLD, 9)
    for top, name in zip(SLIDER_ROWS, ("Q-lumen3D", "Q-lumenEQ", "Q-lumenBoost")):
        text(image, (SLIDER_LEFT + 2, top - 3), name, label, LABEL, anchor="ls", shadow=SHADOW)
    text(image, (DISPLAY_LEFT + 17, SLIDER_ROWS[0] - 3), "value", font(REGULAR, 8), LABEL_DIM, anchor="ms", shadow=SHADOW)
    text(image, (DISPLAY_LEFT + 36, SLIDER_ROWS[2] + 12), "dB", font(BOLD, 7), LABEL_DIM, anchor="lm", shadow=SHADOW)
    text(image, (sx - 5, sy + 11), "Music/Voice", font(BOLD, 8), LABEL, anchor="rm", shadow=SHADOW)
    text(image, (13, 138), "Q-lumen", font(BOLD, 14), AMBER_LIT, anchor="ls", shadow=SHADOW, glow=AMBER_DIM)
    text(image, (14, 147), "Lumen Enricher", font(REGULAR, 7), LABEL_DIM, anchor="ls")
    return image


def track():
    w, h = TRACK_SIZE
    c = Canvas(TRACK_SIZE)
    c.sunken((0, 0, w, h), 4, (20, 20, 23), (34, 35, 39))
    # the groove the handle rides in, with a faint amber thread along it
    c.sunken((5, 10, w - 5, 14.5), 2, (4, 4, 5), (14, 14, 16), depth=1)
    c.paint((6, 12, w - 6, 12.5), AMBER_DIM)
    lo, hi = HANDLE_CENTRES
    for k in range(9):
        x = lo + (hi - lo) * k / 8
        centre = k == 4
        colour = AMBER if centre else (92, 94, 100)
        extent = 1.5 if centre else 0.0
        c.paint((x - 0.5, 4 - extent, x + 0.5, 7.5), colour)
        c.paint((x - 0.5, 17, x + 0.5, 20.5 + extent), colour)
    return c.result()


def handle(track_image):
    # Drawn over the track and moving along it: what shows around the cap
    # is the track's own column between two ticks, so no seam shows.
    column = track_image.crop((24, 0, 25, TRACK_SIZE[1])).resize(HANDLE_SIZE, Image.NEAREST)
    w, h = HANDLE_SIZE
    c = Canvas(HANDLE_SIZE, column)
    c.paint((1.5, 1.5, w - 0.5, h), SHADOW, radius=3, alpha=150)
    c.raised((1, 0.5, w - 1, h - 1), 3, (184, 185, 190), (92, 93, 98), (236, 236, 240), (40, 40, 44))
    # knurling: fine ridges, lit on their left flank
    for x in (3, 5, 7, 13, 15, 17):
        c.paint((x, 3, x + 1, h - 4), (238, 238, 242), alpha=170)
        c.paint((x + 1, 3, x + 2, h - 4), (40, 40, 44), alpha=190)
    # the index mark the eye reads the value at
    c.paint((9.5, 2.5, 12.5, h - 3), (40, 30, 18))
    c.paint((10, 3, 12, h - 3.5), AMBER_LIT, AMBER)
    return c.result()


def display_well(size):
    w, h = size
    c = Canvas(size)
    c.sunken((0, 0, w, h), 3, (10, 9, 8), (24, 21, 17), depth=3)
    c.paint((2, 2, w - 2, h / 2), (255, 255, 255), radius=1.5, alpha=9)
    return c.result()


def mode_switch(background):
    sx, sy = SWITCH_POS
    half = background.crop((sx, sy, sx + 47, sy + 22))
    face = font(BOLD, 8)

    off = Canvas((47, 22), half)
    off.paint((1, 1.5, 47, 22), SHADOW, radius=4, alpha=140)
    off.raised((0.5, 0.5, 46.5, 21), 4, (70, 72, 78), (38, 39, 43))
    off.paint((5.5, 8.5, 10.5, 13.5), (18, 16, 14), ellipse=True)
    off.paint((6, 9, 10, 13), (74, 58, 36), (44, 34, 22), ellipse=True)
    off_image = off.result()
    text(off_image, (29, 11), "VOICE", face, (202, 204, 210), anchor="mm", shadow=SHADOW)

    on = Canvas((47, 22), half)
    on.sunken((0.5, 0.5, 46.5, 21.5), 4, (32, 28, 22), (50, 44, 34), depth=2)
    on.paint((3.5, 6.5, 12.5, 15.5), AMBER, alpha=70, ellipse=True)
    on.paint((5.5, 8.5, 10.5, 13.5), (60, 40, 14), ellipse=True)
    on.paint((6, 9, 10, 13), (255, 226, 160), AMBER_LIT, ellipse=True)
    on_image = on.result()
    text(on_image, (29, 11.5), "MUSIC", face, AMBER_LIT, anchor="mm", glow=AMBER_DIM)

    image = Image.new("RGB", (47, 44))
    image.paste(off_image, (0, 0))
    image.paste(on_image, (0, 22))
    return image


# ---------------------------------------------------------------- frame

def strip_profile(c, width):
    c.paint((0, 0, width, 1), (104, 106, 112))
    c.paint((0, 1, width, STRIP_HEIGHT - 1), (64, 66, 72), (32, 33, 37))
    c.paint((0, STRIP_HEIGHT - 1, width, STRIP_HEIGHT), (8, 8, 9))


def strip_left():
    c = Canvas((54, STRIP_HEIGHT))
    strip_profile(c, 54)
    c.paint((0, 1, 1, STRIP_HEIGHT - 1), (92, 94, 100), (48, 49, 54))
    for y in range(6, 20, 3):  # grip
        for x in (4, 7):
            c.paint((x, y + 1, x + 1.5, y + 2.5), (96, 98, 104))
            c.paint((x, y, x + 1.5, y + 1.5), (14, 14, 16))
    # the mark: a lit Q on a small dark badge
    cx, cy = 42.5, 12.5
    c.paint((cx - 9, cy - 9, cx + 9, cy + 9), (10, 10, 12), (98, 100, 106), ellipse=True)
    c.paint((cx - 8, cy - 8, cx + 8, cy + 8), (16, 16, 18), (40, 41, 46), ellipse=True)
    image = c.result()
    text(image, (cx, cy + 0.5), "Q", font(BOLD, 13), AMBER_LIT, anchor="mm", glow=AMBER_DIM, glow_radius=1.2)
    return image


def strip_middle():
    c = Canvas((1, STRIP_HEIGHT))
    strip_profile(c, 1)
    return c.result()


def strip_right():
    c = Canvas((28, STRIP_HEIGHT))
    strip_profile(c, 28)
    c.paint((27, 1, 28, STRIP_HEIGHT - 1), (14, 14, 16))
    c.paint((26, 1, 27, STRIP_HEIGHT - 1), (44, 45, 50))
    return c.result()


def preset_field(middle):
    base = middle.crop((0, FRAME_PRESET_POS[1], 1, FRAME_PRESET_POS[1] + 17)).resize((150, 17), Image.NEAREST)
    c = Canvas((150, 17), base)
    c.sunken((0, 0, 150, 17), 3, (14, 14, 16), (26, 26, 29), depth=2)
    c.paint((134, 3, 135, 14), (8, 8, 9))
    c.paint((135, 3, 136, 14), (52, 53, 58))
    draw = ImageDraw.Draw(c.image)
    s = SCALE
    draw.polygon([(139 * s, 7 * s), (146 * s, 7 * s), (142.5 * s, 11 * s)], fill=AMBER)
    return c.result()


def power_symbol(c, centre, colour, width=1.5):
    cx, cy = centre
    c.arc((cx, cy), 4.5, -50, 230, colour, width)
    c.line([(cx, cy - 6), (cx, cy - 1)], colour, width)


def strip_button(base, lit=None, draw_symbol=None):
    c = Canvas((19, 18), base)
    c.paint((0.5, 1, 19, 18), SHADOW, radius=3, alpha=140)
    if lit:
        c.sunken((0.5, 0.5, 18.5, 17.5), 3, (30, 26, 20), (48, 42, 32), depth=2)
    else:
        c.raised((0.5, 0.5, 18.5, 17), 3, (78, 80, 86), (44, 45, 50))
    draw_symbol(c)
    return c.result()


def frame_bypass(left, on):
    x, y = FRAME_BYPASS_POS
    base = left.crop((x, y, x + 19, y + 18))
    if on:
        image = strip_button(base, lit=True, draw_symbol=lambda c: (
            power_symbol(c, (9.5, 9.5), AMBER, 3.2), power_symbol(c, (9.5, 9.5), AMBER_LIT, 1.6)))
    else:
        image = strip_button(base, draw_symbol=lambda c: (
            power_symbol(c, (9.5, 9.5), (20, 20, 22), 1.8), power_symbol(c, (9.5, 9), (150, 152, 158), 1.5)))
    return image


def frame_close(right):
    x, y = 28 - FRAME_CLOSE_FROM_RIGHT, FRAME_BYPASS_POS[1]
    base = right.crop((x, y, x + 19, y + 18))

    def cross(c):
        for dy, colour in ((0.6, (20, 20, 22)), (0, (186, 188, 194))):
            c.line([(6, 5.5 + dy), (13, 12.5 + dy)], colour, 1.6)
            c.line([(13, 5.5 + dy), (6, 12.5 + dy)], colour, 1.6)
    return strip_button(base, draw_symbol=cross)


# ---------------------------------------------------------------- page

def page_background():
    w, h = PAGE_SIZE
    c = Canvas(PAGE_SIZE)
    c.paint((0, 0, w, h), (84, 86, 92), (12, 12, 14))
    c.paint((1, 1, w - 1, h - 1), (52, 54, 59), (22, 23, 26))
    # a speaker-grille of perforations between the two top buttons
    for row in range(5):
        for col in range(12):
            x = 114 + col * 8 + (4 if row % 2 else 0)
            y = 12 + row * 8
            if x > 202:
                continue
            c.paint((x, y + 0.6, x + 3.2, y + 3.8), (78, 80, 86), ellipse=True)
            c.paint((x, y, x + 3.2, y + 3.2), (8, 8, 9), ellipse=True)
    # the name plate, with a lens sending out light on its right
    c.sunken((10, 64, 310, 152), 7, (24, 24, 27), (34, 35, 39), depth=3)
    c.paint((22, 124, 150, 125.2), AMBER)
    lens = (266, 106)
    for radius, alpha in ((14, 230), (21, 150), (28, 80)):
        arc = Canvas(PAGE_SIZE)
        arc.arc(lens, radius, -48, 48, (255, 255, 255), 2.0)
        c.image.paste(Image.new("RGB", c.image.size, AMBER_LIT), (0, 0),
                      arc.image.convert("L").point(lambda v, a=alpha: v * a // 255))
    x, y = lens
    c.paint((x - 8.5, y - 8.5, x + 8.5, y + 8.5), (8, 8, 9), (84, 86, 92), ellipse=True)
    c.paint((x - 7, y - 7, x + 7, y + 7), (255, 226, 160), (160, 112, 48), ellipse=True)
    c.paint((x - 4.5, y - 5.5, x + 1.5, y - 1.5), (255, 255, 240), ellipse=True, alpha=120)
    image = brushed(c.result(), 237)

    # a warm glow behind the name and the lens
    glow = Image.new("L", PAGE_SIZE, 0)
    ImageDraw.Draw(glow).ellipse((20, 74, 190, 124), fill=56)
    ImageDraw.Draw(glow).ellipse((244, 84, 288, 128), fill=90)
    glow = glow.filter(ImageFilter.GaussianBlur(14))
    image.paste(Image.new("RGB", PAGE_SIZE, AMBER), (0, 0), glow)

    text(image, (20, 114), "Q-lumen", font(BOLD, 34), (226, 227, 232), anchor="ls", shadow=SHADOW)
    text(image, (22, 142), "Lumen Enricher", font(BOLD, 12), AMBER_LIT, anchor="ls", shadow=SHADOW, glow=AMBER_DIM)
    text(image, (14, 176), "Version 1.0", font(REGULAR, 9), LABEL_DIM, anchor="ls", shadow=SHADOW)
    text(image, (14, 189), "TORVEL Soft", font(REGULAR, 8), LABEL_DIM, anchor="ls", shadow=SHADOW)
    return image


def page_button(background, position, size, label, lit=False, pressed=False, icon=None, small=None):
    x, y = position
    w, h = size
    base = background.crop((x, y, x + w, y + h))
    c = Canvas(size, base)
    body = (2, 2, w - 2, h - 2)
    c.paint((2, 3.5, w - 1.5, h - 0.5), SHADOW, radius=6, alpha=150)
    if lit:
        c.sunken(body, 6, (40, 35, 28), (58, 50, 38), depth=3)
    elif pressed:
        c.sunken(body, 6, (36, 37, 41), (56, 57, 62), depth=3)
    else:
        c.raised(body, 6, (78, 80, 86), (40, 41, 46))
    if icon:
        icon(c, lit)
    image = c.result()
    dy = 1 if pressed or lit else 0
    face = font(BOLD, 13 if not small else 11)
    label_y = (h * 0.62 if not small else h * 0.42) + dy
    if lit:
        text(image, (w / 2, label_y), label, face, AMBER_LIT, anchor="mm", glow=AMBER_DIM)
    else:
        text(image, (w / 2, label_y), label, face, (214, 215, 220), anchor="mm", shadow=SHADOW)
    if small:
        text(image, (w / 2, h * 0.72 + dy), small, font(REGULAR, 8), AMBER if not pressed else LABEL_DIM, anchor="mm")
    return image


def led_bar(c, lit):
    w = 102
    if lit:
        c.paint((w / 2 - 22, 9, w / 2 + 22, 19), AMBER, radius=5, alpha=60)
        c.paint((w / 2 - 17, 11.5, w / 2 + 17, 16.5), (255, 222, 150), AMBER_LIT, radius=2.5)
    else:
        c.paint((w / 2 - 17, 11.5, w / 2 + 17, 16.5), (12, 11, 10), radius=2.5)
        c.paint((w / 2 - 16, 12.5, w / 2 + 16, 15.5), (62, 48, 30), (44, 34, 22), radius=1.5)


def window_icon(c, lit):
    x0, y0, x1, y1 = 38, 7, 64, 25
    c.paint((x0 - 1, y0 - 1, x1 + 1, y1 + 1.5), SHADOW, radius=2.5, alpha=160)
    c.paint((x0, y0, x1, y1), (150, 152, 158), (92, 94, 100), radius=2)
    c.paint((x0 + 1, y0 + 1, x1 - 1, y0 + 5), AMBER_LIT, AMBER, radius=1)
    c.paint((x0 + 1, y0 + 6, x1 - 1, y1 - 1), (30, 31, 35), (44, 45, 50))
    for i, knob in enumerate((0.3, 0.7)):  # two sliders in the little window
        yy = y0 + 9.5 + i * 5
        c.paint((x0 + 4, yy, x1 - 4, yy + 1), (8, 8, 9))
        kx = x0 + 4 + (x1 - x0 - 11) * knob
        c.paint((kx, yy - 2, kx + 3, yy + 3), (214, 215, 220), (140, 142, 148), radius=0.8)


# ---------------------------------------------------------------- all of it

def artwork():
    """Every bitmap, as (file name, image); sizes are fixed by the layout."""
    editor = editor_background()
    groove = track()
    left, middle, right = strip_left(), strip_middle(), strip_right()
    page = page_background()
    pages = {
        "238-page-bypass-on": page_button(page, PAGE_BYPASS_POS, (102, 57), "Bypass", lit=True, icon=led_bar),
        "239-page-bypass-off": page_button(page, PAGE_BYPASS_POS, (102, 57), "Bypass", icon=led_bar),
        "241-page-maker-pressed": page_button(page, PAGE_MAKER_POS, (96, 42), "TORVEL Soft", pressed=True,
                                              small="web site"),
        "242-page-maker": page_button(page, PAGE_MAKER_POS, (96, 42), "TORVEL Soft", small="web site"),
        "243-page-opengui-pressed": page_button(page, PAGE_OPENGUI_POS, (102, 57), "Open GUI", pressed=True,
                                                icon=window_icon),
        "244-page-opengui": page_button(page, PAGE_OPENGUI_POS, (102, 57), "Open GUI", icon=window_icon),
    }
    images = [
        ("128-editor-background", editor),
        ("129-slider-handle", handle(groove)),
        ("130-width-track", groove),
        ("131-eq-track", groove),
        ("132-boost-track", groove),
        ("133-width-display", display_well((34, 24))),
        ("134-eq-display", display_well((34, 24))),
        ("135-boost-display", display_well((34, 24))),
        ("136-mode-display", display_well((34, 18))),
        ("137-mode-switch", mode_switch(editor)),
        ("204-frame-preset", preset_field(middle)),
        ("205-frame-bypass-off", frame_bypass(left, on=False)),
        ("206-frame-bypass-on", frame_bypass(left, on=True)),
        ("207-frame-close", frame_close(right)),
        ("208-strip-left", left),
        ("209-strip-middle", middle),
        ("210-strip-right", right),
        ("237-page-background", page),
    ]
    images += sorted(pages.items())
    return [(name + ".bmp", image) for name, image in images]


def bmp_bytes(image):
    """An uncompressed 24-bit bottom-up BMP with a BITMAPINFOHEADER."""
    image = image.convert("RGB")
    w, h = image.size
    stride = (w * 3 + 3) & ~3
    rows = []
    raw = image.tobytes()
    for y in range(h - 1, -1, -1):
        row = bytearray(raw[y * w * 3:(y + 1) * w * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]  # RGB to BGR
        rows.append(bytes(row) + b"\0" * (stride - w * 3))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def contact_sheet(items, path, zoom=3):
    pad = 8
    width = 1000
    x = y = pad
    row_height = 0
    placed = []
    for name, image in items:
        w, h = image.size[0] * zoom, image.size[1] * zoom
        if x + w > width - pad:
            x, y = pad, y + row_height + pad + 12
            row_height = 0
        placed.append((name, image, x, y))
        x += max(w, 90) + pad
        row_height = max(row_height, h)
    sheet = Image.new("RGB", (width, y + row_height + pad + 12), (120, 120, 124))
    draw = ImageDraw.Draw(sheet)
    for name, image, x, y in placed:
        sheet.paste(image.resize((image.size[0] * zoom, image.size[1] * zoom), Image.NEAREST), (x, y + 12))
        draw.text((x, y), name[:-4], fill=(0, 0, 0), font=font(REGULAR, 10))
    sheet.save(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "bitmaps"), help="folder to write the bitmaps to")
    parser.add_argument("--compare", help="folder whose bitmaps must equal the generated ones byte for byte")
    parser.add_argument("--sheet", help="also write a contact sheet (PNG) of everything, magnified")
    args = parser.parse_args()

    items = artwork()
    os.makedirs(args.out, exist_ok=True)
    for name, image in items:
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(bmp_bytes(image))
    if args.sheet:
        contact_sheet(items, args.sheet)

    if args.compare:
        expected = {name for name, _ in items}
        present = {name for name in os.listdir(args.compare) if name.endswith(".bmp")}
        faults = [f"{name}: missing in {args.compare}" for name in sorted(expected - present)]
        faults += [f"{name}: not made by the generator" for name in sorted(present - expected)]
        for name in sorted(expected & present):
            with open(os.path.join(args.out, name), "rb") as a, open(os.path.join(args.compare, name), "rb") as b:
                if a.read() != b.read():
                    faults.append(f"{name}: differs from the generated one")
        for fault in faults:
            print(fault, file=sys.stderr)
        if faults:
            return 1
        print(f"{len(expected)} bitmaps match")
    return 0


if __name__ == "__main__":
    sys.exit(main())
