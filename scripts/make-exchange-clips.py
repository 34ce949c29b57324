#!/usr/bin/env python3
"""Draws the progress window's two looping clips (our own pictures):
Softphone_import.gif (cards flying from a sheet into the phonebook) and
Softphone_export.gif (the reverse), 80 x 50, 20 frames. Plain Python: the
GIF89a writer below needs no imaging library.

    scripts/make-exchange-clips.py resources/Resource
"""
import os
import struct
import sys

W, H, FRAMES = 80, 50, 20
# The skin's colours: panel, ink, accent, dark accent, sheet, card, line.
PALETTE = [(0xE2, 0xE3, 0xE5), (0x1F, 0x2A, 0x37), (0x3B, 0x78, 0xC9), (0x2A, 0x5B, 0x9C),
           (0xFF, 0xFF, 0xFF), (0xF2, 0xB7, 0x05), (0xB4, 0xC0, 0xD0), (0x5E, 0x6B, 0x12)]
while len(PALETTE) < 16:
    PALETTE.append((0, 0, 0))
BACK, INK, ACCENT, DARK, SHEET, CARD, LINE, GREEN = range(8)


def rect(px, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(H, y1)):
        for x in range(max(0, x0), min(W, x1)):
            px[y * W + x] = c


def frame(t, importing):
    px = [BACK] * (W * H)
    # The sheet on the left: a grid of cells.
    rect(px, 4, 8, 28, 42, LINE)
    rect(px, 5, 9, 27, 41, SHEET)
    for y in range(14, 41, 6):
        rect(px, 5, y, 27, y + 1, LINE)
    rect(px, 15, 9, 16, 41, LINE)
    rect(px, 5, 9, 27, 13, GREEN)
    # The phonebook on the right: a bound book with a handset mark.
    rect(px, 52, 6, 76, 44, DARK)
    rect(px, 54, 8, 76, 42, ACCENT)
    for y in range(12, 40, 7):
        rect(px, 50, y, 55, y + 2, INK)
    rect(px, 60, 20, 70, 23, SHEET)
    rect(px, 60, 23, 63, 30, SHEET)
    rect(px, 67, 23, 70, 30, SHEET)
    # A card on its way, one step per frame.
    s = t / (FRAMES - 1)
    if not importing:
        s = 1 - s
    x = int(24 + s * 24)
    y = int(22 - 10 * (4 * s * (1 - s)))
    rect(px, x, y, x + 10, y + 7, INK)
    rect(px, x + 1, y + 1, x + 9, y + 6, CARD)
    rect(px, x + 2, y + 2, x + 8, y + 3, INK)
    return px


def lzw(pixels, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, nbits = bytearray(), 0, 0
    size = min_size + 1

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    table = {(i,): i for i in range(clear)}
    nxt = end + 1
    emit(clear)
    cur = ()
    for p in pixels:
        cand = cur + (p,)
        if cand in table:
            cur = cand
            continue
        emit(table[cur])
        if nxt < 4096:
            table[cand] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            nxt, size = end + 1, min_size + 1
        cur = (p,)
    if cur:
        emit(table[cur])
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(frames):
    b = bytearray(b"GIF89a")
    b += struct.pack("<HHBBB", W, H, 0xF3, 0, 0)  # global table of 16
    for r, g, bl in PALETTE:
        b += bytes((r, g, bl))
    b += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for px in frames:
        b += b"\x21\xF9\x04\x04" + struct.pack("<H", 6) + b"\x00\x00"  # 60 ms
        b += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0)
        data = lzw(px, 4)
        b.append(4)
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            b.append(len(chunk))
            b += chunk
        b.append(0)
    b += b"\x3B"
    return bytes(b)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "resources/Resource"
    os.makedirs(folder, exist_ok=True)
    for name, importing in (("Softphone_import.gif", True), ("Softphone_export.gif", False)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(gif([frame(t, importing) for t in range(FRAMES)]))


if __name__ == "__main__":
    main()
