#!/usr/bin/env python3
"""Writes the sample animations the editor's Open and Insert dialogs start beside.

Usage: make-sample-images.py OUTDIR

Each picture is drawn here in code, so the samples are ours and need no image library. The
pixels are stored with a plain LZW stream that sends a clear code before the table fills, the
simplest stream every decoder reads.
"""
import math
import os
import struct
import sys


def lzw_plain(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    code_size = min_code_size + 1
    out = bytearray()
    acc = 0
    bits = 0

    def put(code):
        nonlocal acc, bits
        acc |= code << bits
        bits += code_size
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    # Clearing after every (clear - 2) codes keeps the decoder's table from growing past the
    # first code size, so each pixel is one code of a fixed width.
    run = (1 << (code_size - 1)) - 2
    for i, index in enumerate(indices):
        if i % run == 0:
            put(clear)
        put(index)
    put(end)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def write_gif(path, width, height, palette, frames, delay, loop=0):
    bits = max(1, (len(palette) - 1).bit_length())
    size = 1 << bits
    table = b"".join(bytes(c) for c in palette) + b"\0\0\0" * (size - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0x80 | 0x70 | (bits - 1), 0, 0)
    data += table
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", loop) + b"\x00"
    min_code = max(2, bits)
    for pixels in frames:
        data += b"\x21\xF9\x04" + struct.pack("<BHB", 0x04, delay, 0) + b"\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data += bytes([min_code]) + sub_blocks(lzw_plain(pixels, min_code))
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


def bouncing_ball():
    w, h = 96, 96
    palette = [(255, 255, 255), (200, 30, 40), (120, 10, 20), (90, 90, 90)]
    frames = []
    for step in range(12):
        t = step / 12
        cy = 18 + int(56 * abs(math.sin(math.pi * t)))
        cx = 48
        pixels = []
        for y in range(h):
            for x in range(w):
                d = (x - cx) ** 2 + (y - (96 - cy)) ** 2
                if y >= 92:
                    pixels.append(3)
                elif d < 14 ** 2:
                    pixels.append(1 if d < 11 ** 2 else 2)
                else:
                    pixels.append(0)
        frames.append(pixels)
    return w, h, palette, frames, 6


def traffic_light():
    w, h = 40, 100
    dark = [(60, 0, 0), (60, 50, 0), (0, 50, 0)]
    lit = [(255, 40, 30), (255, 210, 0), (40, 220, 60)]
    palette = [(30, 30, 30)] + dark + lit
    frames = []
    for lamp in (0, 1, 2):
        pixels = []
        for y in range(h):
            for x in range(w):
                colour = 0
                for i, cy in enumerate((18, 50, 82)):
                    if (x - 20) ** 2 + (y - cy) ** 2 < 12 ** 2:
                        colour = 4 + i if i == lamp else 1 + i
                pixels.append(colour)
        frames.append(pixels)
    return w, h, palette, frames, 100


def spinner():
    w, h = 64, 64
    palette = [(255, 255, 255)] + [(40 + 25 * i, 90 + 15 * i, 200) for i in range(7)]
    frames = []
    for step in range(8):
        pixels = []
        for y in range(h):
            for x in range(w):
                dx, dy = x - 32, y - 32
                r = math.hypot(dx, dy)
                if 16 <= r <= 28:
                    sector = int(((math.atan2(dy, dx) + math.pi) / (2 * math.pi)) * 8) % 8
                    pixels.append(1 + (sector - step) % 7)
                else:
                    pixels.append(0)
        frames.append(pixels)
    return w, h, palette, frames, 8


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in (("bouncing-ball.gif", bouncing_ball), ("traffic-light.gif", traffic_light),
                       ("spinner.gif", spinner)):
        w, h, palette, frames, delay = make()
        write_gif(os.path.join(out, name), w, h, palette, frames, delay)


if __name__ == "__main__":
    main()
