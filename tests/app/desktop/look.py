#!/usr/bin/env python3
"""Looks at the game window the way a newcomer does, for first_tree.sh: where, left to right,
is the nearest tree, and is there water straight ahead? Reads the window's pixels from the X
server (libX11 through ctypes, nothing to install) and prints one line:

    tree X SIZE      the tree's trunk or crown, X from -1 (left edge) to 1 (right edge)
    none             no tree in view
    water            the ground straight ahead is water

usage: look.py WINDOW_ID [--dump FILE.ppm]
"""
import ctypes
import sys


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class Attrs(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int),
                ('height', ctypes.c_int), ('pad', ctypes.c_byte * 256)]


def grab(window):
    x = ctypes.cdll.LoadLibrary('libX11.so.6')
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attrs)]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    d = x.XOpenDisplay(None)
    if not d:
        sys.exit('look: no X display')
    a = Attrs()
    x.XGetWindowAttributes(d, window, ctypes.byref(a))
    img = x.XGetImage(d, window, 0, 0, a.width, a.height, 0xFFFFFFFF, 2)  # ZPixmap
    if not img:
        sys.exit('look: cannot read the window')
    im = img.contents
    raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
    return im.width, im.height, im.bytes_per_line, raw


def main():
    window = int(sys.argv[1], 0)
    w, h, stride, raw = grab(window)

    def px(cx, cy):  # 32 bits per pixel, blue first
        i = cy * stride + cx * 4
        return raw[i + 2] / 255, raw[i + 1] / 255, raw[i] / 255

    if '--dump' in sys.argv:
        with open(sys.argv[sys.argv.index('--dump') + 1], 'wb') as f:
            f.write(b'P6 %d %d 255\n' % (w, h))
            f.write(bytes(int(c * 255) for y in range(h) for x in range(w) for c in px(x, y)))
    # Water ahead: deep blue between the horizon and the player's feet, beside the player.
    blue = total = 0
    for cy in range(int(h * 0.42), int(h * 0.78), 4):
        for cx in range(int(w * 0.25), int(w * 0.75), 4):
            if 0.42 * w < cx < 0.58 * w:
                continue
            r, g, b = px(cx, cy)
            total += 1
            blue += b > g + 0.15 and b > r + 0.35 and g < 0.65
    if blue > total * 0.3:
        print('water')
        return
    # Trees: pine needles and trunks, darker than the meadow, in columns; the player (the middle)
    # and the HUD (the edges) are left out.
    cols = [0] * 48
    for cy in range(int(h * 0.18), int(h * 0.85), 3):
        for cx in range(0, w, 3):
            if 0.42 * w < cx < 0.58 * w and cy > 0.2 * h:
                continue
            if cx > 0.88 * w and 0.25 * h < cy < 0.62 * h:
                continue  # the room's buttons
            r, g, b = px(cx, cy)
            pine = g > r + 0.12 and g > b + 0.05 and g < 0.42 and r < 0.2
            bark = 0.25 < r < 0.5 and 0.15 < g < 0.35 and b < 0.22 and r > g + 0.08
            if pine or bark:
                cols[cx * 48 // w] += 1
    best = max(range(48), key=lambda i: cols[i])
    if cols[best] < 12:
        print('none')
        return
    # The densest run of columns around the best one.
    lo, hi = best, best
    while lo > 0 and cols[lo - 1] > cols[best] // 4:
        lo -= 1
    while hi < 47 and cols[hi + 1] > cols[best] // 4:
        hi += 1
    centre = (lo + hi + 1) / 2 / 48
    print('tree %.2f %d' % (centre * 2 - 1, sum(cols[lo:hi + 1])))


main()
