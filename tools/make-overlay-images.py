#!/usr/bin/env python3
"""Draws the viewer's overlay images into resources/: the loading title banner, the blinking loading
image, the progress bar's background and foreground, and the six control guides (keyboard, system
pad and the maker's pad, each plain and with the ZBrush host's real-scale and clip controls).

The images are placed on a 3840 x 2160 canvas per eye; the guides cover a whole eye and are drawn
at 1920 x 1080 (stretched by two). Text uses a built-in 5 x 7 pixel font scaled up. Only the
standard library is used (zlib and struct for PNG).

Usage: make-overlay-images.py [OUTPUT_FOLDER]   (default: resources/ beside this script's folder)
"""

import os
import struct
import sys
import zlib

# 5 x 7 glyphs, one string of five bits per row, top row first.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "10001", "11001", "10101", "10011", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11111", "00010", "00100", "00010", "00001", "10001", "01110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    " ": ["00000"] * 7,
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    ",": ["00000", "00000", "00000", "00000", "01100", "00100", "01000"],
    ":": ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    "/": ["00001", "00001", "00010", "00100", "01000", "10000", "10000"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "(": ["00010", "00100", "01000", "01000", "01000", "00100", "00010"],
    ")": ["01000", "00100", "00010", "00010", "00010", "00100", "01000"],
}

TRANSPARENT = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)
PANEL = (24, 28, 36, 224)
PLATE = (24, 28, 36, 255)
# Each guide's header band has a colour of its own, so the guide in use is told at a glance.
HEADER_KEYBOARD = (40, 150, 70, 255)
HEADER_XBOX = (210, 120, 20, 255)
HEADER_KV = (40, 90, 200, 255)


class Image:
    def __init__(self, width, height, fill=TRANSPARENT):
        self.width, self.height = width, height
        self.rows = [bytearray(bytes(fill) * width) for _ in range(height)]

    def rect(self, x, y, w, h, colour):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        if x1 <= x0:
            return
        span = bytes(colour) * (x1 - x0)
        for row in range(y0, y1):
            self.rows[row][x0 * 4 : x1 * 4] = span

    def text(self, x, y, text, scale, colour=WHITE):
        for char in text:
            glyph = FONT[char]
            for gy, bits in enumerate(glyph):
                for gx, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + gx * scale, y + gy * scale, scale, scale, colour)
            x += 6 * scale

    def png(self):
        raw = b"".join(b"\x00" + bytes(row) for row in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def text_width(text, scale):
    return len(text) * 6 * scale - scale


def title_banner():
    """Across the top of each eye: a dark band with the program's name."""
    image = Image(3840, 160, PLATE)
    image.rect(0, 152, 3840, 8, HEADER_KV)
    image.text(64, 38, "HALVO VIEWER", 12)
    return image


def loading():
    """Below the progress bar, centred on the canvas: a solid plate saying what happens."""
    image = Image(1280, 120, PLATE)
    label = "NOW LOADING..."
    image.text((1280 - text_width(label, 10)) // 2, 25, label, 10)
    return image


def progress_background():
    return Image(1280, 40, (48, 48, 48, 255))


def progress_foreground():
    return Image(1280, 40, (0, 170, 255, 255))


def guide(header_colour, title, lines):
    """A panel at the lower left of a 1920 x 1080 eye: a coloured header and one line a control."""
    image = Image(1920, 1080)
    scale = 4
    line_height = 9 * scale
    width = 40 + max(text_width(text, scale) for text in [title] + [a + "  " + b for a, b in lines]) + 160
    # One height for every guide (room for the longest), so the header sits at the same place.
    height = 80 + line_height * 11 + 40
    left, top = 40, 1080 - 40 - height
    image.rect(left, top, width, height, PANEL)
    image.rect(left, top, width, 64, header_colour)
    image.text(left + 20, top + 18, title, scale + 1)
    key_width = max(text_width(a, scale) for a, _ in lines) + 40
    for index, (keys, meaning) in enumerate(lines):
        y = top + 84 + index * line_height
        image.text(left + 20, y, keys, scale)
        image.text(left + 20 + key_width, y, meaning, scale)
    return image


KEYBOARD_LINES = [
    ("A / D", "MOVE LEFT / RIGHT"),
    ("Q / E", "MOVE DOWN / UP"),
    ("W / S", "MOVE AWAY / CLOSER"),
    ("I / K", "TURN UP / DOWN"),
    ("J / L", "TURN LEFT / RIGHT"),
    ("U / O", "ROLL LEFT / RIGHT"),
    ("N / V", "SCALE UP / DOWN"),
    ("R", "RESET"),
    ("SPACE", "HIDE THIS GUIDE"),
]
KEYBOARD_CLIP_LINES = KEYBOARD_LINES[:-1] + [("T", "REAL SCALE ON / OFF"), ("C", "CLIP MODE"), KEYBOARD_LINES[-1]]

XBOX_LINES = [
    ("LEFT STICK", "MOVE"),
    ("RIGHT STICK", "TURN"),
    ("LB / RB", "MOVE CLOSER / AWAY"),
    ("BACK / START", "ROLL"),
    ("CROSS UP / DOWN", "SCALE UP / DOWN"),
    ("RIGHT STICK PUSH", "RESET"),
    ("BUTTON 12", "HIDE THIS GUIDE"),
]
XBOX_CLIP_LINES = XBOX_LINES[:-1] + [("LEFT STICK PUSH", "REAL SCALE ON / OFF"), ("A", "CLIP MODE"), XBOX_LINES[-1]]

KV_LINES = [
    ("LEFT STICK", "MOVE"),
    ("RIGHT STICK", "TURN"),
    ("BUTTON 5 / 6", "MOVE CLOSER / AWAY"),
    ("BUTTON 7 / 8", "ROLL"),
    ("HAT UP / DOWN", "SCALE UP / DOWN"),
    ("BUTTON 10", "RESET"),
    ("BUTTON 12", "HIDE THIS GUIDE"),
]
KV_CLIP_LINES = KV_LINES[:-1] + [("BUTTON 9", "REAL SCALE ON / OFF"), ("BUTTON 1", "CLIP MODE"), KV_LINES[-1]]


def images():
    yield "dialog_title.png", title_banner()
    yield "loading.png", loading()
    yield "progress_bg.png", progress_background()
    yield "progress_fg.png", progress_foreground()
    yield "Guide_KeyBoard_Default.png", guide(HEADER_KEYBOARD, "KEYBOARD", KEYBOARD_LINES)
    yield "Guide_KeyBoard_Add_Clip.png", guide(HEADER_KEYBOARD, "KEYBOARD", KEYBOARD_CLIP_LINES)
    yield "Guide_Pad_Xbox_Default.png", guide(HEADER_XBOX, "GAME PAD", XBOX_LINES)
    yield "Guide_Pad_Xbox_Add_Clip.png", guide(HEADER_XBOX, "GAME PAD", XBOX_CLIP_LINES)
    yield "Guide_Pad_KV_Default.png", guide(HEADER_KV, "DISPLAY PAD", KV_LINES)
    yield "Guide_Pad_KV_Add_Clip.png", guide(HEADER_KV, "DISPLAY PAD", KV_CLIP_LINES)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    os.makedirs(folder, exist_ok=True)
    for name, image in images():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(image.png())


if __name__ == "__main__":
    main()
