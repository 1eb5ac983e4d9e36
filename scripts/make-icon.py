#!/usr/bin/env python3
"""Draws Zembra's icon (a stack of pages with a play arrow) as
resources/kelvo.ico: 16x16 and 32x32, 16 colours with an AND mask. The icon
has five colours, so the palette keeps every pixel as drawn, in a seventh of
the bytes that 32-bit colour takes."""
import struct
import sys


def pixel(x, y, size):
    s = size / 32.0
    # Two pages, the back one offset, with a dark frame.
    for ox, oy, fill in ((9, 3, (200, 200, 215)), (4, 8, (250, 250, 250))):
        x0, y0, x1, y1 = ox * s, oy * s, (ox + 18) * s, (oy + 22) * s
        if x0 <= x < x1 and y0 <= y < y1:
            front = ox == 4
            edge = x < x0 + s or x >= x1 - s or y < y0 + s or y >= y1 - s
            if front:
                # A green play arrow on the front page.
                cx, cy = x / s - 4, y / s - 8
                if 5 <= cx <= 14 and abs(cy - 11) <= (cx - 5) * -0.75 + 7 and cx <= 14:
                    if abs(cy - 11) <= (14 - cx) * 0.75:
                        return (30, 150, 60, 255)
            return (60, 60, 90, 255) if edge else fill + (255,)
    return (0, 0, 0, 0)


# The palette: transparent pixels use entry 0 and are masked out.
COLOURS = [(0, 0, 0), (60, 60, 90), (200, 200, 215), (250, 250, 250), (30, 150, 60)]


def image(size):
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in COLOURS)
    palette += bytes(4 * (16 - len(COLOURS)))
    xor_row = ((size * 4 + 31) // 32) * 4
    mask_row = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up rows
        nibbles = bytearray(xor_row)
        bits = bytearray(mask_row)
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            index = COLOURS.index((r, g, b)) if a else 0
            nibbles[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += nibbles
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    return header + palette + bytes(xor) + bytes(mask)


def main(out):
    sizes = (16, 32)
    images = [image(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s, s, 16, 0, 1, 4, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/kelvo.ico")
