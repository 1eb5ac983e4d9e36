#!/usr/bin/env python3
"""Draws Zembra's icon (a stack of pages with a play arrow) as
resources/kelvo.ico: 16x16 and 32x32, 32-bit colour with an AND mask."""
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


def image(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up rows
        rows.append(b"".join(struct.pack("<BBBB", b, g, r, a)
                             for r, g, b, a in (pixel(x, y, size) for x in range(size))))
    xor = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        bits = bytearray(mask_row)
        for x in range(size):
            if pixel(x, y, size)[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + bytes(mask)


def main(out):
    sizes = (16, 32)
    images = [image(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/kelvo.ico")
