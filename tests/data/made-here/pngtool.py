#!/usr/bin/env python3
"""Small PNG helpers for make.sh (standard library only).

  pngtool.py strip IN.png OUT.png              copy IN without its gAMA chunk (encoders read it differently)
  pngtool.py exif IN.png ORIENTATION OUT.png   copy IN with an eXIf chunk holding that orientation
  pngtool.py exifbin ORIENTATION OUT.bin       the bare EXIF data (TIFF layout) alone
  pngtool.py iccp IN.png PROFILE.icc OUT.png   copy IN with an iCCP chunk holding that profile
  pngtool.py flat10 VALUE OUT.png              16x8 RGB of one 10-bit value, widened as below
  pngtool.py deep10 OUT.png                    64x16 RGB, 16-bit samples that are 10-bit values
                                               widened by bit replication (v << 6 | v >> 4)
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def exif(orientation):
    # Little-endian TIFF header, one IFD with the Orientation tag (SHORT).
    return b"II*\x00" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + b"\x00" * 4


def main():
    what = sys.argv[1]
    if what == "strip":
        data = open(sys.argv[2], "rb").read()
        out, at = data[:8], 8
        while at < len(data):
            n = struct.unpack(">I", data[at:at + 4])[0]
            if data[at + 4:at + 8] != b"gAMA":
                out += data[at:at + 12 + n]
            at += 12 + n
        open(sys.argv[3], "wb").write(out)
    elif what == "exifbin":
        open(sys.argv[3], "wb").write(exif(int(sys.argv[2])))
    elif what == "exif":
        data = open(sys.argv[2], "rb").read()
        at = 8 + 8 + 13 + 4  # after IHDR
        out = data[:at] + chunk(b"eXIf", exif(int(sys.argv[3]))) + data[at:]
        open(sys.argv[4], "wb").write(out)
    elif what == "iccp":
        data = open(sys.argv[2], "rb").read()
        icc = open(sys.argv[3], "rb").read()
        at = 8 + 8 + 13 + 4
        out = data[:at] + chunk(b"iCCP", b"made here\x00\x00" + zlib.compress(icc, 9)) + data[at:]
        open(sys.argv[4], "wb").write(out)
    elif what == "flat10":
        v = int(sys.argv[2])
        w, h = 16, 8
        row = b"\x00" + struct.pack(">H", (v << 6) | (v >> 4)) * (3 * w)
        ihdr = struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(row * h, 9)) + chunk(b"IEND", b"")
        open(sys.argv[3], "wb").write(png)
    elif what == "deep10":
        w, h = 64, 16
        rows = b""
        for y in range(h):
            row = b"\x00"
            for x in range(w):
                for k in range(3):
                    v = (x * 16 + y + k * 341) % 1024
                    row += struct.pack(">H", (v << 6) | (v >> 4))
            rows += row
        ihdr = struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
        open(sys.argv[2], "wb").write(png)


main()
