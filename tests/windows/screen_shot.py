#!/usr/bin/python3
"""Saves part of an X screen as a PNG: screen_shot.py GEOMETRY OUT.png

GEOMETRY is WxH+X+Y in screen coordinates; what of it lies off the screen is
left out. The picture is taken from the root window in one request, so a
window that closes, moves or has a depth of its own while it is taken (a
tooltip, a menu) cannot spoil it; an X error on the way is tried again a few
times. Exit status: 0 saved, 3 the area lies wholly off the screen (nothing
saved), 1 no picture could be taken.
"""

import ctypes
import re
import struct
import sys
import time
import zlib

Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)
TRIES = 5


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as they are read here.
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


# An X error must not end the program (Xlib's own handler exits): it is
# noted, and the picture taken again.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
errors = []


@ERROR_HANDLER
def on_error(_display, _event):
    errors.append(1)
    return 0


def load_xlib():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x.XRootWindow.restype = ctypes.c_ulong
    x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XSetErrorHandler.argtypes = [ERROR_HANDLER]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def rgb_rows(image):
    """The picture as rows of 8-bit RGB."""
    if image.bits_per_pixel not in (24, 32):
        raise RuntimeError(f"{image.bits_per_pixel} bits per pixel are not read here")
    step = image.bits_per_pixel // 8
    raw = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    order = "little" if image.byte_order == 0 else "big"
    channels = [shift_of(m) for m in (image.red_mask, image.green_mask, image.blue_mask)]
    fast = step == 4 and order == "little" and channels == [(16, 255), (8, 255), (0, 255)]
    rows = []
    for y in range(image.height):
        line = raw[y * image.bytes_per_line:y * image.bytes_per_line + image.width * step]
        if fast:  # the usual 24-bit screen, read a colour at a time
            out = bytearray(image.width * 3)
            out[0::3], out[1::3], out[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(out))
            continue
        out = bytearray(image.width * 3)
        for i in range(image.width):
            pixel = int.from_bytes(line[i * step:(i + 1) * step], order)
            for c, (shift, mask) in enumerate(channels):
                value = (pixel >> shift) & mask
                out[i * 3 + c] = value * 255 // mask if mask else 0
        rows.append(bytes(out))
    return rows


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    body = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(body, 6)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 3:
        print("usage: screen_shot.py WxH+X+Y OUT.png", file=sys.stderr)
        return 2
    match = re.fullmatch(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", argv[1])
    if not match:
        print(f"screen_shot.py: not a geometry: {argv[1]!r}", file=sys.stderr)
        return 2
    width, height, left, top = map(int, match.groups())
    x = load_xlib()
    display = x.XOpenDisplay(None)
    if not display:
        print("screen_shot.py: cannot open the display", file=sys.stderr)
        return 1
    x.XSetErrorHandler(on_error)
    screen = x.XDefaultScreen(display)
    root = x.XRootWindow(display, screen)
    # Only the part on the screen: the root window ends at its edges.
    x0, y0 = max(left, 0), max(top, 0)
    x1 = min(left + width, x.XDisplayWidth(display, screen))
    y1 = min(top + height, x.XDisplayHeight(display, screen))
    if x1 <= x0 or y1 <= y0:
        print(f"screen_shot.py: {argv[1]} lies off the screen", file=sys.stderr)
        return 3
    for attempt in range(TRIES):
        errors.clear()
        image = x.XGetImage(display, root, x0, y0, x1 - x0, y1 - y0, ALL_PLANES, Z_PIXMAP)
        x.XSync(display, 0)
        if image and not errors:
            rows = rgb_rows(image.contents)
            with open(argv[2], "wb") as out:
                out.write(png(x1 - x0, y1 - y0, rows))
            x.XCloseDisplay(display)
            return 0
        time.sleep(0.2 * (attempt + 1))
    print(f"screen_shot.py: no picture of the screen after {TRIES} tries", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
